// Fixtures for the command-line tests: a small disc (archive and catalogue) built from pictures drawn in
// code, the program run as a child process, and what an independent reader sees of a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/bitmap15.h"
#include "support/pil_reader.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

// A picture of cells x rows 16 x 16 cells, every cell in a few colours of its own (seed varies them), with
// the cells listed in blackCells left black so the record has empty map cells.
TBitmap15 CellPicture(int cells, int rows, int seed, const std::vector<int>& blackCells = {});

// One catalogue line: the text in UTF-8, written in code page 932 (raw bytes when Raw is set).
struct CatalogLine {
  std::string Text;
  bool Raw = false;
};

// Writes the catalogue lines to path, in code page 932 with CR LF line ends.
void WriteCatalog(const std::filesystem::path& path, const std::vector<CatalogLine>& lines);

// The fixture disc in a folder of its own: ALL.DAT holding Pictures at Offsets, and room for catalogues.
struct TFixtureDisc {
  TTempDir Dir;
  std::vector<TBitmap15> Pictures;
  std::vector<std::int32_t> Offsets;
  std::filesystem::path Archive;  // Dir / "ALL.DAT"

  // Encodes pictures one after another behind 64 zero bytes, so offset 0 names a record without cells.
  explicit TFixtureDisc(std::vector<TBitmap15> pictures);
  std::string Offset(std::size_t picture) const { return std::to_string(Offsets.at(picture)); }
};

struct ProcessResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs quillmar-cli (or program) with args in the folder cwd, the environment extended by env
// ("NAME=value"), and returns its exit code and everything it wrote.
ProcessResult RunCli(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                     const std::vector<std::string>& env = {},
                     const std::string& program = QUILLMAR_CLI_PATH);

// Every regular file below dir (names relative to it) with its content.
std::map<std::string, std::string> FolderContent(const std::filesystem::path& dir);

// Whether a Python with PIL is installed, for PilDescription of support/pil_reader.h.
bool HavePil();
// The Python to run other checks with: the one that has PIL when there is one.
std::string Python();

// What PilDescription gives for a PNG file of the picture written as 8-bit RGB with widened channels.
std::string ExpectedPngDescription(const TBitmap15& picture);

// The picture that the window draws for a reference: RenderRecord in this process, single or pair.
TBitmap15 DrawInProcess(const std::filesystem::path& archive, const std::vector<std::int32_t>& offsets);

}  // namespace quillmar::testing
