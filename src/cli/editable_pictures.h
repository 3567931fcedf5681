// The folder editable/ of `export --editable`: beside each exported picture, the same picture with every
// cell that import would refuse to change marked, as the import's own rules decide them.
#pragma once

#include <atomic>
#include <map>
#include <ostream>
#include <string>

#include "catalog/section_table.h"
#include "disc/archive_hold.h"
#include "import/record_layout.h"
#include "platform/bitmap15.h"
#include "platform/file_io.h"

namespace quillmar::cli {

class TEditablePictures {
 public:
  // The folder name inside the output folder.
  static constexpr const char* kFolder = "editable";

  // Reads every record that table shows from archive, for the bytes that each of them shapes, and makes the
  // folder editable/ inside the output folder held open as outFd (outDir for messages), never through a
  // link. Fails with EFileCreateError naming the folder, and with the failures of the archive's reads.
  TEditablePictures(const TArchiveHold& archive, const SectionTable& table, int outFd,
                    const std::string& outDir);
  ~TEditablePictures();
  TEditablePictures(const TEditablePictures&) = delete;
  TEditablePictures& operator=(const TEditablePictures&) = delete;

  // Writes picture, as drawn for the reference refCp932, with its refusing cells marked, as a PNG named
  // fileName with the extension ".png" in editable/. Safe to call from several threads at once. Fails with
  // the failures of the archive's reads and of writing the file.
  void Write(const std::string& refCp932, const TBitmap15& picture, const std::string& fileName);

  // One line for each kind of marking that some picture shows: "editable/: red hatch: empty cells, always
  // black".
  void PrintLegend(std::ostream& out) const;

 private:
  // The record at offset: kept from the first reading, else read again.
  TRecordBytes Record(std::int64_t offset) const;

  const TArchiveHold& Archive_;
  TByteUses Uses_;
  std::map<std::int64_t, TRecordBytes> Kept_;  // the records read first, as far as a budget of memory goes
  TFd Fd_;
  std::string Dir_;
  std::atomic<unsigned> Seen_{0};  // a bit for each fault kind marked
};

}  // namespace quillmar::cli
