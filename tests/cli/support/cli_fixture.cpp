/*
 * Builds small archives and catalogues from pictures computed in code, runs a program on them as a
 * child process, and works out the results to compare with. Pictures pass through the record
 * encoder and the archive builder to a file on disk, which the child reads by path and
 * DrawInProcess reads again inside the test. Captured output travels through files in a temporary
 * folder, read only after the child has ended.
 */
#include "cli_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

#include "decode/archive_builder.h"
#include "decode/record_encoder.h"
#include "decode/render_record.h"
#include "platform/cp932.h"

extern char** environ;

namespace quillmar::testing {

namespace fs = std::filesystem;

namespace {

// Keeps the low five bits of each channel, red on top, so growing seeds and cell numbers wrap: 33
// becomes 1 instead of spilling into the next channel.
Color15 Rgb(int r, int g, int b) {
  return static_cast<Color15>((r & 31) << 10 | (g & 31) << 5 | (b & 31));
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace

TBitmap15 CellPicture(int cells, int rows, int seed, const std::vector<int>& blackCells) {
  TBitmap15 picture(16 * cells, 16 * rows);
  for (int cell = 0; cell < cells * rows; ++cell) {
    bool black = false;
    for (const int b : blackCells) black = black || b == cell;
    // A listed cell is never painted, so it keeps the new bitmap's black; numbers count row by row
    // from 0.
    if (black) continue;
    const int cx = cell % cells;
    const int cy = cell / cells;
    const Color15 colours[4] = {Rgb(seed + cell, 3 * cell, 31 - seed), Rgb(31, seed * 5 + cell, 7),
                                Rgb(cell * 7, 31, seed + 2 * cell), Rgb(1, 2, 3 + cell)};
    for (int y = 0; y < 16; ++y) {
      // Strips four pixels wide move on by one colour every two rows, so each pixel row of a cell
      // uses all four colours.
      for (int x = 0; x < 16; ++x)
        picture.Row(16 * cy + y)[16 * cx + x] = colours[(x / 4 + y / 2 + seed) % 4];
    }
  }
  return picture;
}

void WriteCatalog(const fs::path& path, const std::vector<CatalogLine>& lines) {
  std::string bytes;
  for (const CatalogLine& line : lines) bytes += (line.Raw ? line.Text : Utf8ToCp932(line.Text)) + "\r\n";
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("can't write " + path.string());
}

TFixtureDisc::TFixtureDisc(std::vector<TBitmap15> pictures) : Pictures(std::move(pictures)) {
  std::vector<std::vector<std::uint8_t>> records;
  // Reads the member, since the parameter has been moved from by now.
  for (const TBitmap15& picture : Pictures) records.push_back(EncodeRecord(picture));
  const TArchiveImage image = BuildArchive(records, 64);
  Offsets = image.Offsets;
  Archive = Dir.Write("ALL.DAT", image.Bytes);
}

ProcessResult RunCli(const std::vector<std::string>& args, const fs::path& cwd,
                     const std::vector<std::string>& env, const std::string& program) {
  TTempDir outputs;
  const std::string outPath = (outputs / "stdout").string();
  const std::string errPath = (outputs / "stderr").string();
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), env.begin(), env.end());

  // These pointers borrow from program, args and environment, which must stay unchanged until the
  // fork; both arrays need the closing null that execve looks for.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The output files are opened before chdir, while a relative program path is looked up after
    // it, in cwd. A failed step ends the child with 127 through _exit, which skips the parent's
    // exit handlers and buffered streams.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0)
      _exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, which is then repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult result;
  // Death by a signal is reported as a shell does: signal 11 gives 139.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = ReadFileBytes(outPath);
  result.Err = ReadFileBytes(errPath);
  return result;
}

std::string Python() {
  return HavePil() ? PilPython() : std::string("python3");
}

bool HavePil() {
  return !PilPython().empty();
}

std::string ExpectedPngDescription(const TBitmap15& picture) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const unsigned pixel = picture.Row(y)[x];
      for (const int shift : {10, 5, 0}) {
        const unsigned v = pixel >> shift & 31;
        // Repeating the top three bits at the bottom spreads 0 to 31 over 0 to 255: 31 gives 255,
        // 16 gives 132.
        rgb.push_back(static_cast<std::uint8_t>(v << 3 | v >> 2));
      }
    }
  }
  return std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + " RGB " + Hex(rgb);
}

TBitmap15 DrawInProcess(const fs::path& archive, const std::vector<std::int32_t>& offsets) {
  TBitmap15 sheet;
  TBitmap15 picture;
  for (std::size_t slot = 0; slot < offsets.size(); ++slot) {
    // The position in offsets is the slot, and both bitmaps carry over, so a second record is
    // drawn beside the first.
    RenderRecord(archive.string(), "q:\\ALL.DAT", offsets[slot], static_cast<int>(slot), sheet, picture);
  }
  return picture;
}

// Folders get no entry, so an empty one goes unnoticed; sorted names make two results comparable
// whatever the order of the walk.
std::map<std::string, std::string> FolderContent(const std::filesystem::path& dir) {
  std::map<std::string, std::string> content;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      content[std::filesystem::relative(entry.path(), dir).string()] = ReadFileBytes(entry.path());
  }
  return content;
}

}  // namespace quillmar::testing
