// The sample disc's pictures, drawn in code, and the sections and entries of its catalogue.
#pragma once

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

}  // namespace quillmar
