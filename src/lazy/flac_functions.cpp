// The functions of libFLAC that reading a CHD's FLAC hunks calls, each loading the library when it is first
// called (see platform/shared_library.h): linked into the programs in place of the library, so that a
// program that reads no such hunk starts without it and libogg.
#include <FLAC/stream_decoder.h>

#include "lazy/forward.h"
#include "platform/shared_library.h"

#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_FLAC_SONAME, __VA_ARGS__)

extern "C" {

FORWARD(FLAC__StreamDecoder*, FLAC__stream_decoder_new, (void), ())
FORWARD(void, FLAC__stream_decoder_delete, (FLAC__StreamDecoder * decoder), (decoder))
FORWARD(FLAC__StreamDecoderInitStatus, FLAC__stream_decoder_init_stream,
        (FLAC__StreamDecoder * decoder, FLAC__StreamDecoderReadCallback read,
         FLAC__StreamDecoderSeekCallback seek, FLAC__StreamDecoderTellCallback tell,
         FLAC__StreamDecoderLengthCallback length, FLAC__StreamDecoderEofCallback eof,
         FLAC__StreamDecoderWriteCallback write, FLAC__StreamDecoderMetadataCallback metadata,
         FLAC__StreamDecoderErrorCallback error, void* client),
        (decoder, read, seek, tell, length, eof, write, metadata, error, client))
FORWARD(FLAC__bool, FLAC__stream_decoder_process_single, (FLAC__StreamDecoder * decoder), (decoder))
FORWARD(FLAC__bool, FLAC__stream_decoder_finish, (FLAC__StreamDecoder * decoder), (decoder))
FORWARD(FLAC__StreamDecoderState, FLAC__stream_decoder_get_state, (const FLAC__StreamDecoder* decoder),
        (decoder))
FORWARD(FLAC__bool, FLAC__stream_decoder_get_decode_position,
        (const FLAC__StreamDecoder* decoder, FLAC__uint64* position), (decoder, position))

}  // extern "C"
