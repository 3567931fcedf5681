#include "disc/volume_labels.h"

#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/integer_text.h"

namespace quillmar {

namespace fs = std::filesystem;

namespace {

// udev names its label links with \x and two hex digits for every byte that is unsafe in a file name.
std::string DecodeUdevName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexDigitValue(name[i + 2]) >= 0 &&
        HexDigitValue(name[i + 3]) >= 0) {
      out += static_cast<char>(HexDigitValue(name[i + 2]) * 16 + HexDigitValue(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace

TVolumeLabels ReadVolumeLabels(const std::string& byLabelDir) {
  TVolumeLabels labels;
  std::error_code error;
  if (byLabelDir.empty()) return labels;
  for (fs::directory_iterator it(byLabelDir, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    const fs::path device = fs::canonical(it->path(), ignored);
    if (!ignored) labels.emplace_back(device.string(), DecodeUdevName(it->path().filename().string()));
  }
  return labels;
}

std::string LabelOf(const TMount& mount, const TVolumeLabels& labels) {
  if (!mount.Source.empty() && mount.Source[0] == '/') {
    std::string device = mount.Source;
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [path, label] : labels) {
        if (path == device) return label;
      }
      // Only device nodes are resolved: a source elsewhere (an image file on a share) is left untouched.
      std::error_code error;
      if (pass == 1 || device.rfind("/dev/", 0) != 0) break;
      device = fs::canonical(device, error).string();
      if (error) break;
    }
  }
  // Desktop mounts are named after the volume: /media/USER/LABEL, /run/media/USER/LABEL.
  const fs::path mountPoint(mount.MountPoint);
  const auto components = static_cast<std::size_t>(std::distance(mountPoint.begin(), mountPoint.end()));
  for (const char* folder : {"/media", "/run/media"}) {
    const auto depth = LeadingComponents(fs::path(folder), mountPoint);
    if (depth && components > *depth + 1) return mountPoint.filename().string();
  }
  return {};
}

}  // namespace quillmar
