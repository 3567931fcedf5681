#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>

#include "catalog/catalog_line.h"
#include "catalog/catalog_loader.h"
#include "cli/arguments.h"
#include "cli/catalog_text_warnings.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/output_block.h"
#include "cli/terminal_text.h"
#include "platform/cp932.h"
#include "platform/failures.h"
#include "platform/text_file.h"

namespace quillmar::cli {

const CommandDef& ListCommand() {
  static const CommandDef command{
      .Name = "list",
      .Synopsis = R"(usage: quillmar-cli list [--catalog FILE] [--json]

Lists the sections and entries of the catalogue in file order, texts in UTF-8.

)",
      .Options = {CatalogOption(),
                  {.Long = "json",
                   .Help = R"(one JSON object per line:
  {"section":N,"caption":"..."}
  {"section":N,"entry":M,"name":"...","ref":"..."}
N and M count from 1; bytes that are not valid code page 932 show as U+FFFD)"}},
      .Remarks = R"(Without --json: a line "N caption" per section and "N.M name<TAB>reference" per
entry, control characters in the texts written out as \n, \t, \x1b and the
like.
)"};
  return command;
}

std::vector<std::string> LoadCatalogFile(const std::string& path, SectionTable& table) {
  std::vector<std::string> captions;
  try {
    LoadCatalog(path, table, [&captions](const std::string& caption) { captions.push_back(caption); });
  } catch (const EFailure& failure) {
    throw EFailure(path + ": " + failure.what());
  }
  return captions;
}

void FlushOrFail(TCliStream& out) {
  if (!out.Flush()) throw EStreamWriteError();
}

namespace {

// Output is gathered into blocks of about this size and written in one piece each.
constexpr std::size_t kOutputBlock = 256 * 1024;

// False when the text needs no escape: no ASCII control character and, for JSON, no '"' or '\\'. For UTF-8
// from code page 932 this is exact (the code page converts to no other controls). For a line in code page
// 932 it is true for any text of it whose UTF-8 needs escapes, since only the line's ASCII bytes (and the
// second bytes of refused pairs, which stand for themselves) become ASCII; it may be true when no text does
// (a second byte 0x5C is no backslash), which the texts' own tests then settle. Reads no byte outside the
// text.
template <bool kJson>
bool NeedsEscapesIn(std::string_view utf8) {
  // Eight bytes at a time: a test for a byte below n (n <= 0x80) or equal to b of a word, which is exact
  // for the word as a whole.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const auto hasBelow = [](std::uint64_t word, std::uint64_t n) {
    return (word - kOnes * n) & ~word & kHighBits;
  };
  const auto hasEqual = [&hasBelow](std::uint64_t word, std::uint64_t b) {
    return hasBelow(word ^ (kOnes * b), 1);
  };
  const auto found = [&](std::uint64_t word) {
    if constexpr (kJson) return (hasBelow(word, 0x20) | hasEqual(word, '"') | hasEqual(word, '\\')) != 0;
    return (hasBelow(word, 0x20) | hasEqual(word, 0x7F)) != 0;
  };
  const auto wordAt = [](const char* from) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    return word;
  };
  const char* at = utf8.data();
  const std::size_t size = utf8.size();
  if (size < 8) {
    // The text's bytes in a word, the places past its end filled with 'A', which needs no escape (words are
    // little-endian): from two reads of four bytes that overlap, or for fewer than four bytes from the
    // first, middle and last byte, which cover them all.
    std::uint64_t word;
    if (size >= 4) {
      std::uint32_t low, high;
      std::memcpy(&low, at, 4);
      std::memcpy(&high, at + size - 4, 4);
      word = low | std::uint64_t{high} << (8 * (size - 4));
    } else if (size > 0) {
      const auto byte = [at](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(at[i])}; };
      word = byte(0) | byte(size / 2) << (8 * (size / 2)) | byte(size - 1) << (8 * (size - 1));
    } else {
      word = 0;
    }
    const std::uint64_t kept = size == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * size);
    return found((word & kept) | (kOnes * 'A' & ~kept));
  }
  const char* const end = at + size;
  for (; end - at > 8; at += 8) {
    if (found(wordAt(at))) return true;
  }
  return found(wordAt(end - 8));  // the last eight bytes, which may overlap the word before
}

bool NeedsEscapes(std::string_view utf8, bool json) {
  return json ? NeedsEscapesIn<true>(utf8) : NeedsEscapesIn<false>(utf8);
}

// What an entry's line starts with: the section's part ("3." or "{\"section\":3,\"entry\":") and the entry's
// number, counted up in place (the numbers of a section are consecutive). It ends at a fixed place in a
// store twice its most, so that it is copied as a block of fixed size, which needs no call.
class TEntryHead {
 public:
  static constexpr std::size_t kMost = 64;  // a section's part and two numbers of 20 digits fit

  void Reset(std::string_view sectionPart) {
    Section_ = sectionPart.size();
    Start_ = kMost - Section_ - 1;
    std::memcpy(Store_ + Start_, sectionPart.data(), Section_);
    Store_[kMost - 1] = '0';
  }
  void Next() {
    std::size_t at = kMost;
    const std::size_t digitsStart = Start_ + Section_;
    while (at > digitsStart && Store_[at - 1] == '9') Store_[--at] = '0';
    if (at == digitsStart) {
      // One digit more: the section's part moves one place to the front.
      std::memmove(Store_ + Start_ - 1, Store_ + Start_, Section_);
      --Start_;
      Store_[Start_ + Section_] = '1';
    } else {
      ++Store_[at - 1];
    }
  }
  std::string_view Text() const { return std::string_view(Store_ + Start_, kMost - Start_); }
  // Copies Text() to at, which has room for kMost bytes; returns the end of the text there.
  char* Put(char* at) const {
    std::memcpy(at, Store_ + Start_, kMost);
    return at + (kMost - Start_);
  }

 private:
  char Store_[2 * kMost] = {};
  std::size_t Section_ = 0;
  std::size_t Start_ = kMost;
};

// Writes the listing's lines into the output block. Without --json a text is printed with its control
// characters written out, so that one entry is one line and the tab before the reference is the only one.
class TListWriter {
 public:
  TListWriter(TOutputBlock& block, bool json) : Block_(block), Json_(json) {}

  void Section(std::string_view caption) {
    ++Section_;
    const std::string number = std::to_string(Section_);
    Head_.Reset(Json_ ? "{\"section\":" + number + ",\"entry\":" : number + ".");
    if (Json_) {
      Block_.Append("{\"section\":");
      Block_.Append(number);
      Block_.Append(",\"caption\":");
      AppendText(caption);
      Block_.Append("}\n");
    } else {
      Block_.Append(number);
      Block_.Append(' ');
      AppendText(caption);
      Block_.Append('\n');
    }
  }

  // An entry line; entries before the first section are passed over. plainLine: the whole line has no byte
  // that could need an escape (NeedsEscapes of the line in code page 932 is false), so its texts are not
  // looked at again.
  void Entry(std::string_view name, std::string_view ref, bool plainLine) {
    if (Section_ == 0) return;
    Head_.Next();
    if (!TryEntryInOneRoom(name, ref, plainLine)) AppendEntryInParts(name, ref);
  }

 private:
  static constexpr std::string_view kJsonName = ",\"name\":\"";
  static constexpr std::string_view kJsonRef = "\",\"ref\":\"";
  static constexpr std::string_view kJsonEnd = "\"}\n";
  static char* Put(char* at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
  }

  // Converts text to UTF-8 at at; false when that needs escapes (looked at unless the line is plain).
  bool PutText(char*& at, std::string_view cp932, bool plainLine = false) const {
    char* const text = at;
    at = WriteCp932AsUtf8(cp932, text);
    return plainLine || !NeedsEscapes(std::string_view(text, static_cast<std::size_t>(at - text)), Json_);
  }

  // The whole line written in one room of the block, which is the way of nearly every line; false, with
  // nothing taken, when it is longer than a block or a text needs escapes.
  bool TryEntryInOneRoom(std::string_view name, std::string_view ref, bool plainLine) {
    const std::size_t room = TEntryHead::kMost + kJsonName.size() +
                             Cp932AsUtf8Room(name.size()) + kJsonRef.size() + Cp932AsUtf8Room(ref.size()) +
                             kJsonEnd.size();
    if (room > Block_.Size()) return false;
    char* at = Head_.Put(Block_.Room(room));
    if (Json_) {
      at = Put(at, kJsonName);
      if (!PutText(at, name, plainLine)) return false;
      at = Put(at, kJsonRef);
      if (!PutText(at, ref, plainLine)) return false;
      at = Put(at, kJsonEnd);
    } else {
      *at++ = ' ';
      if (!PutText(at, name, plainLine)) return false;
      *at++ = '\t';
      if (!PutText(at, ref, plainLine)) return false;
      *at++ = '\n';
    }
    Block_.Took(at);
    return true;
  }

  void AppendEntryInParts(std::string_view name, std::string_view ref) {
    Block_.Append(Head_.Text());
    if (Json_) {
      Block_.Append(",\"name\":");
      AppendText(name);
      Block_.Append(",\"ref\":");
      AppendText(ref);
      Block_.Append("}\n");
    } else {
      Block_.Append(' ');
      AppendText(name);
      Block_.Append('\t');
      AppendText(ref);
      Block_.Append('\n');
    }
  }

  // A text (quoted for JSON) converted right into the block, and taken out again for the longer way in the
  // few cases whose UTF-8 needs escapes. (In code page 932 a second byte may be 0x5C, which is no
  // backslash.)
  void AppendText(std::string_view cp932) {
    const std::size_t room = Cp932AsUtf8Room(cp932.size()) + 2;  // and the quotes
    if (room <= Block_.Size()) {
      char* at = Block_.Room(room);
      if (Json_) *at++ = '"';
      char* const text = at;
      if (PutText(at, cp932)) {
        if (Json_) *at++ = '"';
        Block_.Took(at);
        return;
      }
      Utf8_.assign(text, at);
    } else {
      Utf8_ = Cp932ToUtf8(cp932);  // a text longer than a block
    }
    Escaped_.clear();
    if (Json_) {
      AppendJsonString(Utf8_, Escaped_);
    } else {
      AppendEscaped(Utf8_, Escaped_);
    }
    Block_.Append(Escaped_);
  }

  TOutputBlock& Block_;
  const bool Json_;
  long long Section_ = 0;
  TEntryHead Head_;
  std::string Utf8_;     // a text that needs escapes, in a store that is reused
  std::string Escaped_;  // and the same escaped
};

}  // namespace

int RunList(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions(ListCommand(), args);
  const std::string catalog = options.Value("catalog").value_or(kCatalogFileName);
  const bool json = options.Has("json");

  // The catalogue is listed line by line as it is read, in a fixed amount of memory: only the line being
  // read and the output block are held.
  std::optional<TTextFile> file;
  try {
    file.emplace(catalog, TextKeeping::CurrentLine);
  } catch (const EFailure& failure) {
    throw EFailure(catalog + ": " + failure.what());
  }
  TCatalogTextWatch watch(catalog, io.Err);
  TOutputBlock block(io.Out, kOutputBlock);
  TListWriter writer(block, json);
  const auto nextLine = [&file, &catalog](std::string_view& line) {
    try {
      return file->NextLine(line);
    } catch (const EFailure& failure) {
      throw EFailure(catalog + ": " + failure.what());
    }
  };
  bool firstLine = true;
  for (std::string_view line; nextLine(line);) {
    // A plain line has no LF, so that the watch has only a first line's mark to look for in it.
    const bool plainLine = !NeedsEscapes(line, json);
    if (firstLine || !plainLine) watch.Line(line);
    firstLine = false;
    const TCatalogLine parsed = ParseCatalogLine(line);
    if (parsed.Kind == CatalogLineKind::Header) {
      writer.Section(parsed.Caption);
    } else if (parsed.Kind == CatalogLineKind::Entry) {
      writer.Entry(parsed.Name, parsed.Ref, plainLine);
    }
  }
  block.Flush();
  FlushOrFail(io.Out);
  return ToInt(ExitCode::Ok);
}

}  // namespace quillmar::cli
