#include "catalog/catalog_location.h"

#include <filesystem>
#include <system_error>

#include "catalog/catalog_loader.h"

namespace quillmar {

std::string ViewerCatalogPath(const std::string& configDir) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Anything of the name in the current folder is the user's catalogue, even one that can't be read: the
  // load names its fault rather than showing another file.
  if (fs::exists(fs::symlink_status(kCatalogFileName, ignored)) || configDir.empty()) return kCatalogFileName;
  const std::string configured = configDir + "/" + kCatalogFileName;
  return fs::exists(configured, ignored) ? configured : std::string(kCatalogFileName);
}

}  // namespace quillmar
