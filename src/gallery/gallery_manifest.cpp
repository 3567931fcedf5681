/*
 * Turns a gallery into its JSON manifest and gets the list of written files back out of such a
 * text. Writing appends to one string; entries with a picture supply both their own fields and,
 * through GalleryFiles, names for the closing "written" list. Reading is one pass of
 * TManifestReader, which moves At_ forward over the text and gives up at the first thing that
 * doesn't fit. The strings it finds then pass IsGalleryFile, because a manifest read from disk may
 * name anything.
 */
#include "gallery/gallery_manifest.h"

#include <algorithm>

#include "gallery/web_text.h"

namespace quillmar {

namespace {

// The member goes out with its comma in front, as in ,"id":"03-012", so the object must already
// hold a first member. name is written unescaped and has to be a plain literal.
void AppendField(const char* name, std::string_view text, std::string& out) {
  out += ",\"";
  out += name;
  out += "\":";
  AppendSafeJsonString(text, out);
}

void AppendField(const char* name, long long value, std::string& out) {
  out += ",\"";
  out += name;
  out += "\":";
  AppendDecimal(value, out);
}

// folder/name, in path.
const std::string& FilePath(const char* folder, const std::string& name, std::string& path) {
  // The result is path itself, so the next call with the same path overwrites it. The caller must
  // use it up first, as AppendField does by appending at once.
  path.assign(folder);
  path += '/';
  path += name;
  return path;
}

// A reader of JSON text that keeps the one value asked for: the strings of the top-level "written" list.
class TManifestReader {
 public:
  // Only a view is kept, so the text must outlive the reader.
  explicit TManifestReader(std::string_view text) : Text_(text) {}

  // Reading goes on from At_, so a reader serves a single call. Malformed text gives none, and so
  // does {} for want of the key, while {"written":[]} gives an empty list.
  std::optional<std::vector<std::string>> Written() {
    SkipBlank();
    if (!Take('{')) return std::nullopt;
    std::optional<std::vector<std::string>> written;
    SkipBlank();
    if (Take('}')) return Finish(written);
    for (;;) {
      std::string key;
      SkipBlank();
      if (!String(&key)) return std::nullopt;
      SkipBlank();
      if (!Take(':')) return std::nullopt;
      SkipBlank();
      if (key == "written") {
        // The list starts afresh here, so when the key comes twice the last list counts.
        written.emplace();
        if (!StringList(*written)) return std::nullopt;
      } else if (!Value(0)) {
        return std::nullopt;
      }
      SkipBlank();
      if (Take('}')) return Finish(written);
      if (!Take(',')) return std::nullopt;
    }
  }

 private:
  std::optional<std::vector<std::string>> Finish(std::optional<std::vector<std::string>>& written) {
    SkipBlank();
    // Only blanks may follow the closing brace; a second value after it makes the whole text fail.
    if (At_ != Text_.size()) return std::nullopt;
    return written;
  }
  // Blanks are not skipped here: callers do that where JSON allows them, and the two halves of a
  // surrogate pair must follow each other directly.
  bool Take(char c) {
    if (At_ < Text_.size() && Text_[At_] == c) {
      ++At_;
      return true;
    }
    return false;
  }
  void SkipBlank() {
    while (At_ < Text_.size() &&
           (Text_[At_] == ' ' || Text_[At_] == '\n' || Text_[At_] == '\r' || Text_[At_] == '\t'))
      ++At_;
  }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // The lead byte tells the length and each later byte carries six bits: 0xE9 becomes C3 A9.
  // String joins surrogate pairs beforehand, so no half of one arrives here.
  static void AppendUtf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool Hex4(unsigned& code) {
    // Checked once for all four digits, so the loop can read without looking at the end again.
    if (At_ + 4 > Text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(Text_[At_++]);
      if (digit < 0) return false;
      code = code << 4 | static_cast<unsigned>(digit);
    }
    return true;
  }
  // A string; its text goes to out when out is given.
  bool String(std::string* out) {
    if (!Take('"')) return false;
    while (At_ < Text_.size()) {
      const char c = Text_[At_++];
      if (c == '"') return true;
      // Control characters must come escaped in JSON. The cast keeps bytes from 0x80 up, parts of
      // UTF-8 sequences, from counting as negative where char is signed.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (At_ >= Text_.size()) return false;
      const char escape = Text_[At_++];
      // The two strings run in parallel: the place of the escape letter in simple is the place of
      // its character in meaning, so both must change together.
      const char* simple = "\"\\/bfnrt";
      const char* meaning = "\"\\/\b\f\n\r\t";
      const char* found = escape == '\0' ? nullptr : std::char_traits<char>::find(simple, 8, escape);
      if (found) {
        if (out) *out += meaning[found - simple];
        continue;
      }
      if (escape != 'u') return false;
      unsigned code = 0;
      if (!Hex4(code)) return false;
      if (code >= 0xD800 && code < 0xDC00) {
        unsigned low = 0;
        if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
        // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xDC00 && code < 0xE000) {
        // A low half without a high one before it is no character.
        return false;
      }
      if (out) AppendUtf8(code, *out);
    }
    return false;
  }
  bool StringList(std::vector<std::string>& list) {
    if (!Take('[')) return false;
    SkipBlank();
    if (Take(']')) return true;
    for (;;) {
      // After a comma another string must follow, so ["a",] fails. The items read until then stay
      // in list, but Written drops them with its own failure.
      SkipBlank();
      std::string item;
      if (!String(&item)) return false;
      list.push_back(std::move(item));
      SkipBlank();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }
  // Any value, passed over; depth bounds the nesting, so no text can exhaust the stack.
  bool Value(int depth) {
    if (depth > 64 || At_ >= Text_.size()) return false;
    const char c = Text_[At_];
    if (c == '"') return String(nullptr);
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++At_;
      SkipBlank();
      // An empty object or list ends here, which lets the loop below demand a value after each
      // comma.
      if (Take(close)) return true;
      for (;;) {
        SkipBlank();
        if (c == '{') {
          if (!String(nullptr)) return false;
          SkipBlank();
          if (!Take(':')) return false;
          SkipBlank();
        }
        if (!Value(depth + 1)) return false;
        SkipBlank();
        if (Take(close)) return true;
        if (!Take(',')) return false;
      }
    }
    for (const std::string_view word : {"true", "false", "null"}) {
      // At_ is below the size here, as substr requires. A word cut off by the end of the text
      // gives a shorter piece and so doesn't match.
      if (Text_.substr(At_, word.size()) == word) {
        At_ += word.size();
        return true;
      }
    }
    const std::size_t start = At_;
    while (At_ < Text_.size() &&
           std::string_view("+-0123456789.eE").find(Text_[At_]) != std::string_view::npos)
      ++At_;
    // A character that starts no value, such as the ] after a trailing comma, moves nothing and
    // fails here.
    return At_ > start;
  }

  std::string_view Text_;
  std::size_t At_ = 0;
};

// A file directly inside pictures/ or thumbs/: never a path that leads elsewhere.
bool IsGalleryFile(const std::string& path) {
  for (const std::string folder : {kGalleryPictures, kGalleryThumbs}) {
    // The slash right after the folder's name is required, so picturesque/a.png doesn't pass as a
    // file of pictures/. The size check leaves out an empty name.
    if (path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/') {
      const std::string name = path.substr(folder.size() + 1);
      return name != "." && name != ".." && name.find('/') == std::string::npos &&
             name.find('\0') == std::string::npos;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> GalleryFiles(const TGallery& gallery) {
  std::vector<std::string> files;
  for (const char* folder : {kGalleryPictures, kGalleryThumbs}) {
    for (const TGallerySection& section : gallery.Sections) {
      for (const TGalleryEntry& entry : section.Entries) {
        // The same test decides in GalleryManifestJson whether an entry gets its file fields, so
        // the entries and the "written" list agree.
        if (entry.State == TGalleryState::Picture)
          files.push_back(std::string(folder) + "/" + entry.FileName);
      }
    }
  }
  // A folder's names in catalogue order come sorted already, since they begin with their numbers.
  if (!std::is_sorted(files.begin(), files.end())) std::sort(files.begin(), files.end());
  return files;
}

std::string GalleryManifestJson(const TGallery& gallery, const std::vector<std::string>& kept) {
  std::string out;
  // An estimate that saves regrowth, not a limit: 10 entries reserve 3856 bytes, and longer texts
  // still fit.
  out.reserve(256 + gallery.EntryCount() * 360);
  out += "{\"generator\":\"quillmar-cli gallery\",\"entries\":";
  AppendDecimal(static_cast<long long>(gallery.EntryCount()), out);
  out += ",\"sections\":[";
  std::string path;  // an entry's file's path, made in the same memory each time
  bool firstSection = true;
  for (const TGallerySection& section : gallery.Sections) {
    out += firstSection ? "\n" : ",\n";
    firstSection = false;
    out += "{\"section\":";
    AppendDecimal(section.Number, out);
    AppendField("caption", section.Caption, out);
    out += ",\"entries\":[";
    bool firstEntry = true;
    for (const TGalleryEntry& entry : section.Entries) {
      out += firstEntry ? "\n" : ",\n";
      firstEntry = false;
      out += "{\"section\":";
      AppendDecimal(entry.Section, out);
      AppendField("entry", entry.Entry, out);
      AppendField("id", entry.Id, out);
      AppendField("name", entry.Name, out);
      AppendField("ref", entry.Ref, out);
      if (entry.State == TGalleryState::Picture) {
        AppendField("width", entry.Width, out);
        AppendField("height", entry.Height, out);
        AppendField("picture", FilePath(kGalleryPictures, entry.FileName, path), out);
        AppendField("thumb", FilePath(kGalleryThumbs, entry.FileName, path), out);
        AppendField("thumbWidth", entry.ThumbWidth, out);
        AppendField("thumbHeight", entry.ThumbHeight, out);
      } else {
        // Entries without a picture carry a state in place of the sizes and file names.
        AppendField("state", entry.State == TGalleryState::WithoutPixels ? "without pixels" : "failed", out);
      }
      out += '}';
    }
    out += "]}";
  }
  out += "],\n\"written\":[";
  bool firstFile = true;
  std::vector<std::string> files = GalleryFiles(gallery);
  // GalleryFiles come sorted, each name once.
  if (!kept.empty()) {
    files.insert(files.end(), kept.begin(), kept.end());
    // unique drops only neighbouring repeats, so the joined list must be sorted first. A file both
    // drawn now and kept is then listed once.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
  }
  for (const std::string& file : files) {
    out += firstFile ? "\n" : ",\n";
    firstFile = false;
    AppendSafeJsonString(file, out);
  }
  out += "]}\n";
  return out;
}

std::optional<std::vector<std::string>> WrittenFilesOfManifest(std::string_view text) {
  std::optional<std::vector<std::string>> written = TManifestReader(text).Written();
  if (!written) return std::nullopt;
  std::vector<std::string> files;
  for (std::string& file : *written) {
    // A name that fails the test is left out without spoiling the rest, so the result can be empty
    // though the manifest was well formed.
    if (IsGalleryFile(file)) files.push_back(std::move(file));
  }
  return files;
}

}  // namespace quillmar
