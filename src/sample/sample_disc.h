// The sample disc written: an archive of the sample's pictures and a catalogue in code page 932 that names
// them, so the viewer can be tried without a game disc.
#pragma once

#include <string>
#include <vector>

#include "disc/archive_name.h"
#include "sample/sample_pictures.h"

namespace quillmar {

// The names of the two files that WriteSampleDisc writes into its folder.
inline constexpr const char* kSampleArchiveName = kArchiveName;
inline constexpr const char* kSampleCatalogName = "Quillmar.dat";

// How the archive is written: as the file ALL.DAT, or inside a disc image holding it at its root (an ISO
// image, or a BIN/CUE pair of a raw Mode 2 track), named after kSampleImageStem.
enum class SampleDiscForm { Folder, Iso, BinCue };
inline constexpr const char* kSampleImageStem = "sample";

// Writes folder/Quillmar.dat (code page 932, lines ended by CR LF) and the archive in the form chosen:
// folder/ALL.DAT, folder/sample.iso, or folder/sample.bin with folder/sample.cue; makes the folder when it is
// missing. Fails with std::runtime_error "can't write PATH: REASON" when a file or the folder can't be
// written. Returns the paths written, the archive's file first.
std::vector<std::string> WriteSampleDisc(const std::string& folder,
                                         SampleDiscForm form = SampleDiscForm::Folder);

}  // namespace quillmar
