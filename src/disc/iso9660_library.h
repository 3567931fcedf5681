// The ISO 9660 library (libcdio's libiso9660, which brings libcdio), loaded when a disc image is first read:
// a program that reads no image, as the viewer on a folder or a mounted disc, starts without it.
#pragma once

#include <cdio/iso9660.h>
#include <cdio/logging.h>

namespace quillmar {

// The library's functions that reading an image uses, as the library's headers declare them.
struct TIso9660Library {
  decltype(&cdio_log_set_handler) LogSetHandler;
  decltype(&iso9660_open_fuzzy_ext) OpenFuzzyExt;
  decltype(&iso9660_ifs_read_pvd) ReadPvd;
  decltype(&iso9660_close) Close;
  decltype(&iso9660_get_root_lsn) GetRootLsn;
  decltype(&iso9660_ifs_readdir) ReadDir;
  decltype(&iso9660_get_volume_id) GetVolumeId;
  decltype(&iso9660_stat_free) StatFree;
  decltype(&_cdio_list_begin) ListBegin;
  decltype(&_cdio_list_node_next) ListNodeNext;
  decltype(&_cdio_list_node_data) ListNodeData;
  decltype(&_cdio_list_free) ListFree;
};

// The library, loaded by the first call, with its log silenced (its warnings would go to stderr between our
// own messages; its failures are ours to report); nullptr when it can't be loaded, which reads as an image
// that can't be opened.
const TIso9660Library* Iso9660Library();

}  // namespace quillmar
