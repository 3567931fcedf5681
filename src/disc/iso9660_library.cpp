#include "disc/iso9660_library.h"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace quillmar {

namespace {

std::optional<TIso9660Library> Load() {
  // Kept for the rest of the run, and bound lazily, as a library linked with the program would be.
  void* const handle = dlopen(QUILLMAR_ISO9660_SONAME, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  bool found = true;
  // The library's own symbols and those of libcdio, which it depends on.
  const auto symbol = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    found = found && function != nullptr;
  };
  TIso9660Library library{};
  symbol(library.LogSetHandler, "cdio_log_set_handler");
  symbol(library.OpenFuzzyExt, "iso9660_open_fuzzy_ext");
  symbol(library.ReadPvd, "iso9660_ifs_read_pvd");
  symbol(library.Close, "iso9660_close");
  symbol(library.GetRootLsn, "iso9660_get_root_lsn");
  symbol(library.ReadDir, "iso9660_ifs_readdir");
  symbol(library.GetVolumeId, "iso9660_get_volume_id");
  symbol(library.StatFree, "iso9660_stat_free");
  symbol(library.ListBegin, "_cdio_list_begin");
  symbol(library.ListNodeNext, "_cdio_list_node_next");
  symbol(library.ListNodeData, "_cdio_list_node_data");
  symbol(library.ListFree, "_cdio_list_free");
  if (!found) {
    dlclose(handle);
    return std::nullopt;
  }
  library.LogSetHandler([](cdio_log_level_t, const char*) {});
  return library;
}

}  // namespace

const TIso9660Library* Iso9660Library() {
  static const std::optional<TIso9660Library> library = Load();
  return library ? &*library : nullptr;
}

}  // namespace quillmar
