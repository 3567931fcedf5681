#include "import/import_run.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <regex>

#include "catalog/entry_ref.h"
#include "import/archive_editor.h"
#include "import/disc_image_check.h"
#include "import/entry_import.h"
#include "import/import_refusal.h"
#include "import/picture_file_reader.h"
#include "import/run_proof.h"
#include "platform/cp932.h"
#include "platform/failures.h"

namespace quillmar {
namespace {

// One picture of the run and the entry it goes to.
struct TImportItem {
  std::string File;   // as shown in messages
  std::string Label;  // the entry: "S.E" or the reference
  std::string Ref;    // code page 932
};

// A refusal, reported once the run has decided every file.
struct TRefusal {
  std::vector<std::string> Files;
  std::string Label;
  std::string Reason;
};

// The section and entry numbers of an exported file's name, "NN-MMM name.bmp" or ".png".
std::optional<std::pair<int, int>> EntryOfFileName(const std::string& name) {
  static const std::regex kPattern(R"(^([0-9]+)-([0-9]+)( .*)?\.([bB][mM][pP]|[pP][nN][gG])$)");
  std::smatch match;
  if (!std::regex_match(name, match, kPattern) || match[1].length() > 6 || match[2].length() > 6)
    return std::nullopt;
  return std::make_pair(std::stoi(match[1].str()), std::stoi(match[2].str()));
}

std::string RefInCatalogCode(const std::string& refUtf8) {
  try {
    return Utf8ToCp932(refUtf8);
  } catch (const std::invalid_argument&) {
    throw EConvertError::NotAnInteger(refUtf8);
  }
}

TEntryRecords RecordsOf(std::string_view refCp932) {
  const EntryOffsets offsets = ParseEntryRef(refCp932);
  for (const std::int32_t offset : {offsets.First, offsets.Second.value_or(0)}) {
    if (offset < 0) throw EOffsetError(offset);
  }
  return {offsets.First, offsets.Second};
}

// The records that every entry of the catalogue shows, whose bytes an import must leave as they are; each
// is kept in proof too.
TByteUses CatalogUses(const TArchiveEditor& archive, const SectionTable& table, TRunProof& proof) {
  std::set<std::int64_t> offsets;
  for (int s = 1; s <= table.Count(); ++s) {
    for (const std::string_view ref : table.Section(s).EntryRefs) {
      try {
        const TEntryRecords records = RecordsOf(ref);
        offsets.insert(records.First);
        if (records.Second) offsets.insert(*records.Second);
      } catch (const EFailure&) {
        // A reference that names no record shapes no bytes.
      }
    }
  }
  TByteUses uses;
  for (const std::int64_t offset : offsets) {
    const TRecordBytes record = archive.ReadRecord(offset, false);
    uses.Add(record);
    proof.Keep(record);
  }
  return uses;
}

std::vector<TImportItem> ItemsFromFolder(const std::string& dir, const SectionTable& table,
                                         const std::set<int>& sections, std::vector<TRefusal>& refused) {
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) throw EFileOpenError(dir);
  std::map<std::pair<int, int>, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    const auto numbers = EntryOfFileName(name);
    if (!numbers || !entry.is_regular_file(error)) continue;
    if (!sections.empty() && sections.count(numbers->first) == 0) continue;
    auto [it, added] = files.emplace(*numbers, name);
    if (!added) {
      // Both names are refused: which of the two the user meant is not for us to guess.
      refused.push_back({{(std::filesystem::path(dir) / std::min(it->second, name)).string(),
                          std::max(it->second, name)},
                         "",
                         "both name entry " + std::to_string(numbers->first) + "." +
                             std::to_string(numbers->second)});
      it->second.clear();
    }
  }
  if (error) throw EFileOpenError(dir);
  std::vector<TImportItem> items;
  for (const auto& [numbers, name] : files) {
    if (name.empty()) continue;
    const auto [section, entry] = numbers;
    TImportItem item;
    item.File = name;
    item.Label = std::to_string(section) + "." + std::to_string(entry);
    // Numbers from 1: a file of entry 0 or section 0 names no entry either.
    if (section < 1 || section > table.Count() || entry < 1 ||
        static_cast<std::size_t>(entry) > table.Section(section).EntryRefs.size()) {
      refused.push_back({{(std::filesystem::path(dir) / name).string()}, "",
                         "the catalogue has no entry " + item.Label});
      continue;
    }
    item.Ref = std::string(table.EntryRef(section, entry - 1));
    item.File = (std::filesystem::path(dir) / name).string();
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

TImportTally RunImportRequest(const TImportRequest& request, TImportListener& listener) {
  const bool byRef = !request.FromDir;
  std::vector<TRefusal> refused;
  std::vector<TImportItem> items;
  if (byRef) {
    items.push_back({request.Picture, request.Ref, RefInCatalogCode(request.Ref)});
  } else {
    items = ItemsFromFolder(*request.FromDir, *request.Table, request.Sections, refused);
  }

  const ArchiveLocation& archive = request.Archive;
  if (archive.RealPath.empty()) throw EFileOpenError(archive.Text);
  RefuseDiscImage(archive, request.ArchiveArgument);
  TArchiveEditor editor(archive.RealPath, archive.Text, {request.DryRun, request.NoLock});
  if (editor.JournalLeft()) {
    throw EFailure(
        "the import journal " + *editor.JournalLeft() + " shows that an import into " + archive.Text +
        " was cut short; undo it first with an import without --dry-run (this dry run wrote nothing)");
  }
  if (editor.Recovery() != TRecovery::None)
    listener.Recovered(editor.Recovery(), editor.RecoveredJournal(), archive.Text);

  // First every picture against the archive as it is: the unchanged ones keep their records as they are, so
  // a changed picture of a record that another file of this import shows unchanged is refused, whichever
  // comes first, and a second import of the same folder finds nothing to do.
  struct TCandidate {
    const TImportItem* Item = nullptr;
    TEntryRecords Records;
    TBitmap15 Picture;
    bool Unchanged = false;
    std::string Refusal;
  };
  // The pictures are read and compared in parallel, as export writes them; the archive is only read.
  std::vector<TCandidate> checked(items.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&]() {
    for (std::size_t i = next++; i < items.size(); i = next++) {
      TCandidate& candidate = checked[i];
      candidate.Item = &items[i];
      try {
        candidate.Records = RecordsOf(items[i].Ref);
        // The size is checked from the file's header, before a picture of any size is decoded.
        const TBitmap15 shown = EntryPicture(editor, candidate.Records);
        candidate.Picture = ReadPictureFile(
            items[i].File, [&](int width, int height) { CheckPictureSize(width, height, shown); });
        candidate.Unchanged = !FirstDifference(shown, candidate.Picture);
        if (candidate.Unchanged) candidate.Picture = TBitmap15();
      } catch (const std::bad_alloc&) {
        candidate.Refusal = "out of memory";
      } catch (const std::exception& failure) {
        candidate.Refusal = failure.what();
      }
    }
  };
  const std::size_t workers = std::min(request.Jobs, items.size());
  if (request.RunWorkers && workers > 1) {
    request.RunWorkers(workers, work);
  } else {
    work();
  }

  TImportTally tally;
  std::vector<TCandidate> candidates;
  std::map<std::int64_t, std::string> keptBy;  // record offset -> a file that shows it unchanged
  for (TCandidate& candidate : checked) {
    if (!candidate.Refusal.empty()) {
      refused.push_back({{candidate.Item->File}, candidate.Item->Label, candidate.Refusal});
    } else if (candidate.Unchanged) {
      ++tally.Unchanged;
      keptBy.emplace(candidate.Records.First, candidate.Item->File);
      if (candidate.Records.Second) keptBy.emplace(*candidate.Records.Second, candidate.Item->File);
    } else {
      candidates.push_back(std::move(candidate));
    }
  }

  std::optional<TByteUses> uses;
  TRunProof proof;                                // the plan merged so far, proved entry by entry
  std::map<std::int64_t, std::string> changedBy;  // record offset -> the file that changes it
  for (TCandidate& candidate : candidates) {
    const TImportItem& item = *candidate.Item;
    try {
      if (!uses) uses = byRef ? TByteUses() : CatalogUses(editor, *request.Table, proof);
      const TEntryImport plan =
          PlanEntryImport(editor, candidate.Records, candidate.Picture, *uses, request.Exact);
      for (const TRecordBytes& record : plan.Records) {
        const auto earlier = changedBy.find(record.Offset);
        if (earlier != changedBy.end()) {
          throw EImportRefusal("its record at offset " + std::to_string(record.Offset) +
                               " is also changed by " + earlier->second);
        }
        const auto kept = keptBy.find(record.Offset);
        if (kept != keptBy.end()) {
          throw EImportRefusal("its record at offset " + std::to_string(record.Offset) +
                               " is also shown by " + kept->second + ", which keeps it as it is");
        }
      }
      proof.Merge(editor, candidate.Records, plan, item.File + " (" + item.Label + ")");
      for (const TRecordBytes& record : plan.Records) changedBy[record.Offset] = item.File;
      for (const TColorReduction& r : plan.Reductions) listener.Reduced(item.File, item.Label, r);
      ++tally.Changed;
    } catch (const EFailure& failure) {
      refused.push_back({{item.File}, item.Label, failure.what()});
    }
    candidate.Picture = TBitmap15();  // the proof keeps what a changed entry must show
  }
  if (!request.DryRun) editor.Apply();
  for (const TRefusal& refusal : refused) {
    listener.Refused(refusal.Files, refusal.Label, refusal.Reason);
    tally.Refused += 1;
  }
  return tally;
}

}  // namespace quillmar
