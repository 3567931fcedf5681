// Catalogue bytes: the load, checked against a plain model of the line rules, then every entry's reference
// converted and every text shown as the window shows it.
//
// Input: byte 0 bits 0-6 are the most a read of the file delivers (0: as much as asked), so that short inputs
// still cross the reader's block boundaries, and bit 7 has every read interrupted (EINTR) once before it
// delivers; byte 1 the read (counted from 1, interruptions not counted) that fails with EIO, 0 for none; the
// rest is the catalogue.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_loader.h"
#include "catalog/entry_ref.h"
#include "catalog/section_table.h"
#include "fuzz_support.h"
#include "platform/cp932.h"
#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar::fuzz {
namespace {

constexpr std::size_t kControlBytes = 2;

std::size_t gChunk = 0;
bool gInterrupt = false;
bool gInterrupted = false;
int gReads = 0;
int gFailAt = 0;

ssize_t ChunkedRead(int fd, void* buffer, std::size_t count) {
  gInterrupted = gInterrupt && !gInterrupted;
  if (gInterrupted) {
    errno = EINTR;
    return -1;
  }
  if (++gReads == gFailAt) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, gChunk != 0 && count > gChunk ? gChunk : count);
}

struct TModel {
  std::vector<std::string> Captions;
  std::vector<CatalogSection> Sections;
};

bool LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The catalogue as its line rules read it, written for plainness rather than speed: the text ends at the
// first 0x1A; a CR ends a line and an LF right after it belongs to that end; "[" starts a section, whose
// caption ends at the first "]" that is a character of its own; ";" a comment; any other line is an entry,
// split at its first blank, the name cut to 100 bytes. Entry lines before the first section are passed over.
TModel Model(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  TModel model;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t cr = text.find('\r', pos);
    const std::string_view line =
        text.substr(pos, cr == std::string_view::npos ? std::string_view::npos : cr - pos);
    pos = cr == std::string_view::npos ? text.size() : cr + 1;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (!line.empty() && line[0] == '[') {
      std::string caption;
      for (std::size_t i = 1; i < line.size(); i += LeadByte(line[i]) ? 2 : 1) {
        if (line[i] == ']') {
          caption = line.substr(1, i - 1);
          break;
        }
      }
      model.Captions.push_back(caption);
      model.Sections.emplace_back();
    } else if (!line.empty() && line[0] == ';') {
    } else if (!model.Sections.empty()) {
      const std::size_t blank = line.find(' ');
      const std::string_view ref =
          blank == std::string_view::npos ? std::string_view() : line.substr(0, blank);
      const std::string_view name = blank == std::string_view::npos ? line : line.substr(blank + 1);
      model.Sections.back().EntryRefs.push_back(ref);
      model.Sections.back().EntryNames.push_back(name.substr(0, 100));
    }
  }
  return model;
}

template <typename T>
bool IsPrefix(const T& part, const T& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// True when text is well-formed UTF-8: no stray or missing continuation byte, no overlong form, no surrogate.
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int follow;
    std::uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + follow >= text.size()) return false;
    for (int k = 1; k <= follow; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if ((follow == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (follow == 3 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += 1 + follow;
  }
  return true;
}

}  // namespace

std::vector<std::string> SeedInputs() {
  const std::string catalogue =
      "; pictures of the first disc\r\n"
      "[Title]\r\n"
      "4096 Opening\r\n"
      "$1000&8192 Pair\r\n"
      "\r\n"
      " [x]\r\n"
      "4096\tTab\r\n"
      "[\x83\x5D\x83\x93\x83\x72]rest\r\n"  // a caption whose first character ends in 0x5D
      "12a Broken\r\n"
      "1&2&3 Three\r\n"
      "[No bracket\r"
      "-0  Two blanks \r\n"
      "[]\r\n" +
      std::string("4096 ") + std::string(150, 'n') + "\r\n" + "2147483648 Too far\r\n\x1A[After]\r\n";
  return {
      std::string("\0\0", 2) + catalogue,
      std::string("\x07\0", 2) + catalogue,        // reads of 7 bytes
      std::string("\x01\x05", 2) + catalogue,      // a byte a read, the fifth read fails
      std::string("\x85\0", 2) + catalogue,        // 5 bytes a read, each interrupted once first
      std::string("\0\0", 2) + "[A]\n1 x\n2 y\n",  // LF alone: one line
      std::string("\x03\0", 2) + "[A]\r1 x\r\r\n[B]\r\n3 z",
      std::string("\0\0", 2) + "1 before any section\r\n[S]\r\n\x81",
  };
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  using namespace quillmar::fuzz;
  if (size < kControlBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + kControlBytes, size - kControlBytes);
  static const std::string path = ScratchFolder() + "/" + kCatalogFileName;
  WriteWholeFile(path, std::string(text));
  const TModel model = Model(text);

  gChunk = data[0] & 0x7F;
  gInterrupt = data[0] & 0x80;
  gInterrupted = false;
  gFailAt = data[1];
  gReads = 0;
  SectionTable table;
  std::vector<std::string> captions;
  bool failed = false;
  {
    TSysIoOverride io({&ChunkedRead, SysIo().Write});
    try {
      LoadCatalog(path, table, [&captions](const std::string& caption) { captions.push_back(caption); });
    } catch (const EInOutError& failure) {
      Check(gFailAt != 0 && gReads >= gFailAt, "the load failed with no failing read");
      Check(failure.ErrorCode() == 5 && std::string(failure.what()) == "I/O ｴﾗｰ (5)", "wrong read failure");
      failed = true;
    }
  }

  Check(table.Count() == static_cast<int>(captions.size()), "sections and captions differ in number");
  if (failed) {
    // What was read before the failure stays: a prefix of the file, and no part of the line being read.
    Check(IsPrefix(captions, model.Captions),
          "the captions loaded before a failure are not the file's first");
    for (int s = 1; s <= table.Count(); ++s) {
      const CatalogSection& loaded = table.Section(s);
      const CatalogSection& expected = model.Sections[static_cast<std::size_t>(s - 1)];
      const bool last = s == table.Count();
      Check(last ? IsPrefix(loaded.EntryRefs, expected.EntryRefs) &&
                       IsPrefix(loaded.EntryNames, expected.EntryNames)
                 : loaded.EntryRefs == expected.EntryRefs && loaded.EntryNames == expected.EntryNames,
            "the entries loaded before a failure are not the file's first");
      Check(loaded.EntryRefs.size() == loaded.EntryNames.size(), "names and references differ in number");
    }
  } else {
    Check(captions == model.Captions, "the captions differ from the file's");
    for (int s = 1; s <= table.Count(); ++s) {
      const CatalogSection& loaded = table.Section(s);
      const CatalogSection& expected = model.Sections[static_cast<std::size_t>(s - 1)];
      Check(loaded.EntryRefs == expected.EntryRefs, "the references differ from the file's");
      Check(loaded.EntryNames == expected.EntryNames, "the names differ from the file's");
    }
  }

  for (const std::string& caption : captions) Check(ValidUtf8(Cp932ToUtf8(caption)), "a caption shows badly");
  for (int s = 1; s <= table.Count(); ++s) {
    const CatalogSection& section = table.Section(s);
    for (const std::string_view name : section.EntryNames)
      Check(ValidUtf8(Cp932ToUtf8(name)), "a name shows badly");
    for (const std::string_view ref : section.EntryRefs) {
      try {
        const EntryOffsets offsets = ParseEntryRef(ref);
        Check(offsets.Second.has_value() == (FindCp932Byte(ref, '&') != std::string::npos),
              "a reference is a pair without an \"&\", or the other way round");
      } catch (const EConvertError& failure) {
        Check(ValidUtf8(failure.what()), "a conversion message is not UTF-8");
      }
    }
  }
  return 0;
}
