/*
 * Checks how TTextFile cuts the bytes of a file into lines and how it reports opens and reads that
 * fail. Two helpers read a temporary file to its end, one asking Eof before each ReadLine, the
 * other looping on NextLine, and their results must agree. Some tests replace the system's read
 * call through TSysIoOverride, so that a file arrives one byte at a time or breaks off with an
 * error.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::TTempDir;

std::vector<std::string> ReadAllLines(const std::string& path, TextKeeping keeping = TextKeeping::Whole) {
  TTextFile file(path, keeping);
  std::vector<std::string> lines;
  std::string line;
  while (!file.Eof()) {
    file.ReadLine(line);
    lines.push_back(line);
  }
  return lines;
}

// The same through NextLine, keeping only the line being read.
std::vector<std::string> ReadLinesOneAtATime(const std::string& path) {
  TTextFile file(path, TextKeeping::CurrentLine);
  std::vector<std::string> lines;
  // The view is copied into a string of its own before the next call, because the reader keeps no
  // more than the current line.
  for (std::string_view line; file.NextLine(line);) lines.emplace_back(line);
  return lines;
}

// A read that delivers one byte per call, so every line end meets a block boundary.
ssize_t ReadOneByte(int fd, void* buffer, std::size_t count) {
  // A request for zero bytes stays zero; turning it into one would write past an empty buffer.
  return ::read(fd, buffer, count < 1 ? count : 1);
}

// Label becomes part of the test's name, so it must be unique and made of letters and digits.
// Bytes is a std::string because one case holds a zero byte.
struct LineCase {
  const char* Label;
  std::string Bytes;
  std::vector<std::string> Lines;
};

class TextFileLinesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TextFileLinesTest, SplitsIntoLines) {
  const LineCase& c = GetParam();
  TTempDir dir;
  const std::string path = dir.Write("text.dat", c.Bytes).string();
  EXPECT_EQ(ReadAllLines(path), c.Lines) << "whole blocks";
  EXPECT_EQ(ReadAllLines(path, TextKeeping::CurrentLine), c.Lines) << "whole blocks, current line kept";
  EXPECT_EQ(ReadLinesOneAtATime(path), c.Lines) << "whole blocks, NextLine";
  // A copy of the current call table with Read alone exchanged. The whole-block checks come before
  // the guard, since reads after it get one byte each.
  TSysIo oneByte = SysIo();
  oneByte.Read = &ReadOneByte;
  TSysIoOverride guard(oneByte);
  EXPECT_EQ(ReadAllLines(path), c.Lines) << "one byte per read";
  EXPECT_EQ(ReadLinesOneAtATime(path), c.Lines) << "one byte per read, current line kept";
}

using namespace std::string_literals;

// The rules behind these cases: a CR ends a line and takes one directly following LF with it, an
// LF elsewhere is an ordinary byte, and 0x1A ends the text. In "a\r\r\nb" the first CR ends "a",
// the second CR with its LF ends an empty line, and "b" is left. A line end at the very end adds
// no further line.
const LineCase kLineCases[] = {
    {"Empty", "", {}},
    {"NoLineEnd", "abc", {"abc"}},
    {"CrLf", "a\r\nb\r\n", {"a", "b"}},
    {"CrAlone", "a\rb\r", {"a", "b"}},
    {"LfAloneIsAByte", "[A]\n1 x\n", {"[A]\n1 x\n"}},
    {"LfBeforeCrLf", "a\n\r\nb", {"a\n", "b"}},
    {"OnlyOneLfBelongsToCr", "a\r\n\nb", {"a", "\nb"}},
    {"EmptyLineBetweenCrLfs", "a\r\n\r\nb", {"a", "", "b"}},
    {"EmptyLineInCrCrLf", "a\r\r\nb", {"a", "", "b"}},
    {"EmptyLastLine", "a\r\n\r\n", {"a", ""}},
    {"FinalCrLfAddsNothing", "\r\n", {""}},
    {"LoneCrCrLf", "\r\r\n", {"", ""}},
    {"CtrlZEndsText", "a\r\n\x1A[B]\r\n2 y\r\n", {"a"}},
    {"CtrlZInLine", "ab\x1A-cd\r\nef", {"ab"}},
    {"CtrlZAfterCr", "a\r\x1A\nb", {"a"}},
    {"CtrlZFirst", "\x1A[abc]", {}},
    {"OtherBytesKept", "\0\xFF\t \x83\x5D\r\n"s, {"\0\xFF\t \x83\x5D"s}},
};

INSTANTIATE_TEST_SUITE_P(LineEnds, TextFileLinesTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.Label; });

TEST(TextFileTest, LinesAcrossWholeBlocks) {
  // A CR as the last byte of the first 64 KiB block with its LF first in the next, and a line longer than
  // a block.
  TTempDir dir;
  // 65535 bytes and the CR fill exactly 65536, so the LF opens the second block.
  const std::string first(65535, 'x');
  const std::string second(200000, 'y');
  const std::string path = dir.Write("text.dat", first + "\r\n" + second + "\r\nz").string();
  EXPECT_EQ(ReadAllLines(path), (std::vector<std::string>{first, second, "z"}));
  EXPECT_EQ(ReadLinesOneAtATime(path), (std::vector<std::string>{first, second, "z"}));
}

TEST(TextFileTest, ReadsWholeWhatItsSizeAtTheOpenDidNotTell) {
  // A file that grows after it was opened: every line is read all the same. (A pipe is never read: only a
  // regular file is.)
  TTempDir dir;
  std::string more;
  for (int i = 0; i < 20000; ++i) more += "line " + std::to_string(i) + "\r\n";
  std::vector<std::string> expected = {"first"};
  for (int i = 0; i < 20000; ++i) expected.push_back("line " + std::to_string(i));

  const std::string path = dir.Write("text.dat", "first\r\n").string();
  // Opened while the file holds 7 bytes; the append below adds over 200,000 more, several blocks
  // beyond the size at the open.
  TTextFile file(path);
  std::FILE* append = std::fopen(path.c_str(), "ab");
  ASSERT_NE(append, nullptr);
  std::fwrite(more.data(), 1, more.size(), append);
  // Closing flushes what stdio still buffers, so all the appended bytes are in the file before
  // reading starts.
  std::fclose(append);
  std::vector<std::string> lines;
  while (!file.Eof()) lines.emplace_back(file.ReadLine());
  EXPECT_EQ(lines, expected);
}

TEST(TextFileTest, OpenFailuresNameTheCause) {
  TTempDir dir;
  dir.Write("plain.dat", "x");
  std::filesystem::create_directory(dir / "folder.dat");
  // The codes are not errno values: a path that runs through a plain file and a name of 300 bytes,
  // over the usual limit of 255, both give 3.
  struct {
    std::string Path;
    int Code;
    const char* Message;
  } const cases[] = {
      {(dir / "missing.dat").string(), 2, "ﾌｧｲﾙが見つかりません"},
      {(dir / "folder.dat").string(), 5, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
      {(dir / "plain.dat").string() + "/x", 3, "不正なﾌｧｲﾙ名です"},
      {(dir / std::string(300, 'n')).string(), 3, "不正なﾌｧｲﾙ名です"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    try {
      TTextFile file(c.Path);
      ADD_FAILURE() << "opened";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

int gReadsBeforeFailure = 0;

// Delivers two bytes per call, then fails as a damaged medium does.
ssize_t ReadThenFail(int fd, void* buffer, std::size_t count) {
  // The count is tested before it is lowered: set to 1, the first call delivers and each later one
  // fails.
  if (gReadsBeforeFailure-- <= 0) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count < 2 ? count : 2);
}

TEST(TextFileTest, ReadErrorKeepsTheLinesBeforeIt) {
  TTempDir dir;
  const std::string path = dir.Write("text.dat", "a\r\nb\r\n").string();
  TSysIo failing = SysIo();
  failing.Read = &ReadThenFail;
  TSysIoOverride guard(failing);
  gReadsBeforeFailure = 1;  // delivers "a\r"
  TTextFile file(path);
  std::string line;
  ASSERT_FALSE(file.Eof());
  file.ReadLine(line);
  EXPECT_EQ(line, "a");  // the CR ended it; the failing read comes only with the next question
  try {
    file.Eof();
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& e) {
    // EIO is 5 on Linux, the number a folder gets at the open too, so the message is needed to
    // tell the two apart.
    EXPECT_EQ(e.ErrorCode(), EIO);
    EXPECT_STREQ(e.what(), "I/O ｴﾗｰ (5)");
  }
}

}  // namespace
}  // namespace quillmar
