// The sample disc: an archive of pictures drawn in code and a catalogue in code page 932 that names them,
// so the viewer can be tried without a game disc.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/bitmap15.h"

namespace quillmar {

struct TSampleEntry {
  std::string Name;           // UTF-8
  std::vector<int> Pictures;  // indexes into TSampleDisc::Pictures: one, or two shown side by side
};

struct TSampleSection {
  std::string Caption;  // UTF-8
  std::vector<TSampleEntry> Entries;
};

struct TSampleDisc {
  std::vector<TBitmap15> Pictures;  // one record each, in archive order
  std::vector<TSampleSection> Sections;
};

// The sample's pictures and catalogue, drawn anew on every call.
TSampleDisc BuildSampleDisc();

// The names of the two files that WriteSampleDisc writes into its folder.
inline constexpr const char* kSampleArchiveName = "ALL.DAT";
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

// The program quillmar-sample-disc: "[--iso | --bin-cue] FOLDER". Returns the exit code: 0 when written, 1
// when writing failed, 2 for a wrong command line; messages go to out and err.
int SampleDiscMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace quillmar
