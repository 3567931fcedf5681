/*
 * Finds the file a container names, although the name's case may differ from the one on disk. The
 * exact path is tried first; only then is the name walked part by part, with a folder listing for
 * each part that does not exist as written.
 */
#include "disc/track_file.h"

#include <filesystem>
#include <system_error>

#include "disc/descriptor_text.h"

namespace quillmar {

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The entry of folder named part without regard to case, the first in byte order.
std::optional<fs::path> MatchNoCase(const fs::path& folder, const std::string& part) {
  std::optional<std::string> match;
  std::error_code error;
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is kept to give the same answer on
    // every run.
    if (EqualNoCase(name, part) && (!match || name < *match)) match = name;
  }
  if (!match) return std::nullopt;
  return folder / *match;
}

}  // namespace

std::optional<std::string> ResolveTrackFile(const std::string& containerPath, const std::string& named) {
  if (named.empty()) return std::nullopt;
  const fs::path name(named);
  const fs::path base = name.is_absolute() ? name.root_path() : fs::path(containerPath).parent_path();
  const fs::path exact = name.is_absolute() ? name : base / name;
  if (Exists(exact) && !fs::is_directory(exact)) return exact.string();
  fs::path found = base;
  for (const fs::path& part : name.relative_path()) {
    const std::string text = part.string();
    // These are kept as they are, since a directory listing does not return "." or "..".
    if (text.empty() || text == "." || text == "..") {
      found /= part;
      continue;
    }
    // An exact part wins and is not revisited: if "Data" exists but lacks the file, "DATA" is not
    // tried.
    if (Exists(found / part)) {
      found /= part;
      continue;
    }
    const std::optional<fs::path> match = MatchNoCase(found, text);
    if (!match) return std::nullopt;
    found = *match;
  }
  std::error_code error;
  if (!fs::exists(found, error) || fs::is_directory(found, error)) return std::nullopt;
  return found.string();
}

std::string SiblingFileName(const std::string& containerPath, const std::string& extension) {
  // Only the last extension is replaced: "disc.v1.ccd" with ".img" gives "disc.v1.img", without
  // the folder.
  return fs::path(containerPath).filename().replace_extension(extension).string();
}

}  // namespace quillmar
