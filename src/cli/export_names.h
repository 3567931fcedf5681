// The names of exported files: "NN-MMM name.ext", the numbers zero-padded, the name made safe.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::cli {

struct NumberWidths {
  int Section = 2;
  int Entry = 3;
};

// The widths that number sectionCount sections and sections of up to maxEntries entries: at least 2 and 3
// digits, wider when a number needs it.
NumberWidths WidthsFor(int sectionCount, int maxEntries);

// A name (UTF-8) as a part of a file name: "/", "\", ":", "*", "?", '"', "<", ">", "|" and control
// characters become "_", so the file can also be copied to systems that refuse them.
std::string SanitizeNamePart(std::string_view nameUtf8);

// The file name of entry (from 1) of section (from 1): the numbers, a blank and the sanitised name (no blank
// when the name is empty), then extension ("bmp"). The name is cut at a character boundary so that the whole
// stays within 255 bytes.
std::string ExportFileName(int section, int entry, std::string_view nameUtf8, std::string_view extension,
                           NumberWidths widths);

}  // namespace quillmar::cli
