#include <cstdint>
#include <cstring>
#include <ostream>

#include "catalog/catalog_loader.h"
#include "cli/arguments.h"
#include "cli/catalog_text_warnings.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/output_block.h"
#include "cli/terminal_text.h"
#include "platform/cp932.h"
#include "platform/failures.h"

namespace quillmar::cli {

const char* const kListHelp = R"(usage: quillmar-cli list [--catalog FILE] [--json]

Lists the sections and entries of the catalogue in file order, texts in UTF-8.

  --catalog FILE  the catalogue (default: Quillmar.dat in the current
                  directory)
  --json          one JSON object per line:
                    {"section":N,"caption":"..."}
                    {"section":N,"entry":M,"name":"...","ref":"..."}
                  N and M count from 1; bytes that are not valid code page 932
                  show as U+FFFD

Without --json: a line "N caption" per section and "N.M name<TAB>reference" per
entry, control characters in the texts written out as \n, \t, \x1b and the
like.
)";

std::vector<std::string> LoadCatalogFile(const std::string& path, SectionTable& table) {
  std::vector<std::string> captions;
  try {
    LoadCatalog(path, table, [&captions](const std::string& caption) { captions.push_back(caption); });
  } catch (const EFailure& failure) {
    throw EFailure(path + ": " + failure.what());
  }
  return captions;
}

void FlushOrFail(std::ostream& out) {
  out.flush();
  if (!out) throw EStreamWriteError();
}

namespace {

// Output is gathered into blocks of about this size and written in one piece each.
constexpr std::size_t kOutputBlock = 256 * 1024;

// False when the text (UTF-8 from code page 932) needs no escape: no ASCII control character (the code
// page converts to no other controls) and, for JSON, no '"' or '\\'.
bool NeedsEscapes(std::string_view utf8, bool json) {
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
  const char* at = utf8.data();
  const char* const end = at + utf8.size();
  const auto found = [&](const char* from) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    return (hasBelow(word, 0x20) |
            (json ? hasEqual(word, '"') | hasEqual(word, '\\') : hasEqual(word, 0x7F))) != 0;
  };
  if (end - at < 8) {
    for (; at < end; ++at) {
      const auto byte = static_cast<unsigned char>(*at);
      if (byte < 0x20 || (json ? byte == '"' || byte == '\\' : byte == 0x7F)) return true;
    }
    return false;
  }
  for (; end - at > 8; at += 8) {
    if (found(at)) return true;
  }
  return found(end - 8);  // the last eight bytes, which may overlap the word before
}

}  // namespace

int RunList(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions("list", {{"catalog", 0, true}, {"json", 0, false}}, args);
  const std::string catalog = options.Value("catalog").value_or(kCatalogFileName);
  const bool json = options.Has("json");

  SectionTable table;
  const std::vector<std::string> captions = LoadCatalogFile(catalog, table);
  WarnAboutCatalogText(catalog, table.Text(), io.Err);
  TOutputBlock block(io.Out, kOutputBlock);
  // Without --json a text is printed with its control characters written out, so that one entry is one
  // line and the tab before the reference is the only one.
  std::string utf8;     // a text that needs escapes, in a store that is reused
  std::string escaped;  // and the same escaped
  // A text is converted right into the block, and taken out again for the longer way in the few cases whose
  // UTF-8 needs escapes. (In code page 932 a second byte may be 0x5C, which is no backslash.)
  const auto appendText = [&block, &utf8, &escaped, json](std::string_view cp932) {
    const std::size_t room = Cp932AsUtf8Room(cp932.size()) + 2;  // and the quotes
    if (room <= block.Size()) {
      char* const begin = block.Room(room);
      char* at = begin;
      if (json) *at++ = '"';
      char* const text = at;
      at = WriteCp932AsUtf8(cp932, text);
      if (!NeedsEscapes(std::string_view(text, static_cast<std::size_t>(at - text)), json)) {
        if (json) *at++ = '"';
        block.Took(at);
        return;
      }
      utf8.assign(text, at);
    } else {
      utf8 = Cp932ToUtf8(cp932);  // a text longer than a block
    }
    escaped.clear();
    if (json) {
      AppendJsonString(utf8, escaped);
    } else {
      AppendEscaped(utf8, escaped);
    }
    block.Append(escaped);
  };
  for (int s = 1; s <= table.Count(); ++s) {
    const std::string_view caption = static_cast<std::size_t>(s) <= captions.size()
                                         ? std::string_view(captions[s - 1])
                                         : std::string_view();
    if (json) {
      block.Append("{\"section\":");
      block.AppendNumber(s);
      block.Append(",\"caption\":");
      appendText(caption);
      block.Append("}\n");
    } else {
      block.AppendNumber(s);
      block.Append(' ');
      appendText(caption);
      block.Append('\n');
    }
    const CatalogSection& section = table.Section(s);
    for (std::size_t e = 0; e < section.EntryNames.size(); ++e) {
      const std::string_view name = section.EntryNames[e];
      const std::string_view ref = section.EntryRefs[e];
      if (json) {
        block.Append("{\"section\":");
        block.AppendNumber(s);
        block.Append(",\"entry\":");
        block.AppendNumber(static_cast<long long>(e) + 1);
        block.Append(",\"name\":");
        appendText(name);
        block.Append(",\"ref\":");
        appendText(ref);
        block.Append("}\n");
      } else {
        block.AppendNumber(s);
        block.Append('.');
        block.AppendNumber(static_cast<long long>(e) + 1);
        block.Append(' ');
        appendText(name);
        block.Append('\t');
        appendText(ref);
        block.Append('\n');
      }
    }
  }
  block.Flush();
  FlushOrFail(io.Out);
  return ToInt(ExitCode::Ok);
}

}  // namespace quillmar::cli
