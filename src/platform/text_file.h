// TTextFile: a text file read by lines, with the line rules of the catalogue.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillmar {

// Whether the text read stays in memory (for ranges into it) or only the line being read does (a reader
// that takes each line as it comes, in a fixed amount of memory).
enum class TextKeeping { Whole, CurrentLine };

// A CR ends a line and an LF right after it belongs to that line end; an LF anywhere else is an ordinary
// byte. The text ends at the end of the file or at the first 0x1A. After the last line end nothing more is
// read, so a file that ends with CR LF has no empty last line.
class TTextFile {
 public:
  // Opens fileName for reading (a bare name is found in the current directory). Fails with
  // EInOutError::FromErrno when it can't be opened; anything but a regular file (a folder, a FIFO, a
  // device) fails as access denied, without waiting or reading.
  explicit TTextFile(const std::string& fileName, TextKeeping keeping = TextKeeping::Whole);
  ~TTextFile();  // closes the file
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // True when no line is left. Fails with EInOutError when reading fails.
  bool Eof();
  // Reads the next line into line, without its line end. Fails with EInOutError when reading fails.
  void ReadLine(std::string& line);
  // Reads the next line, without its line end, as a view that holds until the next call. Fails with
  // EInOutError when reading fails.
  std::string_view ReadLine();
  // Eof and ReadLine in one: false when no line is left, else the next line in line (a view as above).
  bool NextLine(std::string_view& line);

  // The text is kept as it is read (TextKeeping::Whole), so a line also stands at a fixed position in it:
  // the position of a view that ReadLine returned (before the next call).
  std::size_t PositionOf(std::string_view line) const;
  // Hands over all the text read so far (the file's bytes up to the end of the text, line ends included);
  // the file reads nothing more. With TextKeeping::CurrentLine, only what was read since the last line.
  std::string TakeText();

 private:
  // Implementation's choice; kept opaque here.
  struct TState;
  TState* State_ = nullptr;
};

}  // namespace quillmar
