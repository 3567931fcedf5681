// The import run: the files gathered, the rules between files that show the same records, the plan, its
// proof and the write with its journal. The command line gives it the options and prints what it reports.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/section_table.h"
#include "disc/archive_location.h"
#include "import/archive_journal.h"
#include "import/entry_import.h"
#include "import/record_patch.h"
#include "platform/failures.h"

namespace quillmar {

// Runs work on count threads at once and returns when every run has returned; work takes its items itself.
using TRunWorkers = std::function<void(std::size_t count, const std::function<void()>& work)>;

struct TImportRequest {
  ArchiveLocation Archive;
  std::string ArchiveArgument;  // as the user gave it, for a disc image's message
  // Either the folder of edited pictures, numbered by Table (sections: all when empty) ...
  std::optional<std::string> FromDir;
  const SectionTable* Table = nullptr;
  std::set<int> Sections;
  // ... or one picture for one reference (UTF-8).
  std::string Ref;
  std::string Picture;
  bool Exact = false;
  bool DryRun = false;
  bool NoLock = false;
  std::size_t Jobs = 1;
  TRunWorkers RunWorkers;
};

// What a run tells as it goes. File is the path as given, Label the entry ("S.E" or the reference), empty
// where no entry was found for the file.
class TImportListener {
 public:
  virtual ~TImportListener() = default;
  // An interrupted import was finished when the archive was opened.
  virtual void Recovered(TRecovery recovery, const std::string& journal, const std::string& archiveText) = 0;
  // A file whose name numbers an entry but that import does not read.
  virtual void PassedOver(const std::string& file, const std::string& reason) = 0;
  virtual void Reduced(const std::string& file, const std::string& label,
                       const TColorReduction& reduction) = 0;
  virtual void Changed(const std::string& file, const std::string& label, int tiles, int palettes) = 0;
  // files: one, or every file of a refusal that concerns them together; each counts as refused.
  virtual void Refused(const std::vector<std::string>& files, const std::string& label,
                       const std::string& reason) = 0;
};

struct TImportTally {
  std::size_t Unchanged = 0;
  std::size_t Changed = 0;
  std::size_t Refused = 0;
  std::size_t OtherFiles = 0;  // files in the folder without an entry's numbers, passed over
};

// The file that export --editable writes into its folder of marked pictures, so that import refuses to read
// that folder, and what it says.
inline constexpr const char* kEditableMarkerName = "quillmar-editable.txt";
inline constexpr const char* kEditableMarkerText =
    "These are the marked pictures of 'quillmar-cli export --editable': a red or orange hatch covers each\n"
    "cell that import would refuse to change. Edit the pictures in the folder above this one; import never\n"
    "reads this folder.\n";

// The records of an entry reference (code page 932). Fails with EConvertError for a reference that is not
// one or two integers, EOffsetError for a negative offset.
TEntryRecords RecordsOfRef(std::string_view refCp932);

// The offsets of every record that an entry of table shows, each once: the records whose bytes an import
// leaves as they are unless it changes them.
std::set<std::int64_t> CatalogRecordOffsets(const SectionTable& table);

// An image file given for import: "ARCHIVE is a disc image; import writes only into an archive file:
// 'quillmar-cli extract' it first and import into the extracted ALL.DAT".
class EDiscImageImportError : public EFailure {
 public:
  explicit EDiscImageImportError(const std::string& archiveText);
};

// Runs the import that request describes, reporting to listener, and writes it unless request.DryRun.
// Fails with EFileOpenError for a folder or archive that can't be read, EFailure for a folder of marked
// pictures of export --editable, EDiscImageImportError for an archive inside a disc image (as the disc code
// recognises one, by its content; an image that can't be read fails with its open failure and reason), the
// failures of TArchiveEditor (in use, no locks, a journal that can't be trusted), EFailure for a dry run
// that meets the journal of an interrupted import, and the failures of Apply.
TImportTally RunImportRequest(const TImportRequest& request, TImportListener& listener);

}  // namespace quillmar
