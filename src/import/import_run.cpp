#include "import/import_run.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <regex>

#include "catalog/entry_ref.h"
#include "import/archive_editor.h"
#include "import/entry_import.h"
#include "import/import_refusal.h"
#include "import/picture_file_reader.h"
#include "import/run_proof.h"
#include "platform/ascii_case.h"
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

// A picture of the run read and compared with its entry.
struct TCandidate {
  const TImportItem* Item = nullptr;
  TEntryRecords Records;
  TBitmap15 Picture;
  bool Unchanged = false;
  std::string Refusal;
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

// The records that every entry of the catalogue shows, whose bytes an import must leave as they are; each
// is kept in proof too.
TByteUses CatalogUses(const TArchiveEditor& archive, const SectionTable& table, TRunProof& proof) {
  TByteUses uses;
  for (const std::int64_t offset : CatalogRecordOffsets(table)) {
    const TRecordBytes record = archive.ReadRecord(offset, false);
    uses.Add(record);
    proof.Keep(record);
  }
  return uses;
}

// Why a file whose name numbers an entry is not read: a picture in a format that import can't read is
// refused (it is most likely an edit saved the wrong way), a backup copy or any other file is passed over.
struct TUnreadFile {
  bool Refused = false;
  std::string Reason;
};

TUnreadFile WhyNotRead(const std::string& name) {
  if (EndsWithNoCase(name, "~") || EndsWithNoCase(name, ".bak") || EndsWithNoCase(name, ".old") ||
      EndsWithNoCase(name, ".orig")) {
    return {false,
            "a backup copy, which import passes over; to import it, give it the name's own .png or "
            ".bmp ending"};
  }
  static const struct {
    const char* Suffix;
    const char* Format;
  } kFormats[] = {{".jpg", "JPEG"}, {".jpeg", "JPEG"}, {".jpe", "JPEG"}, {".gif", "GIF"},
                  {".tif", "TIFF"}, {".tiff", "TIFF"}, {".webp", "WebP"}};
  for (const auto& format : kFormats) {
    if (EndsWithNoCase(name, format.Suffix)) {
      return {true, std::string("a ") + format.Format +
                        " picture, which import can't read (it reads BMP and PNG): save it as PNG or BMP"};
    }
  }
  return {false,
          "not a BMP or PNG file by its name, which import passes over; to import it, save it as PNG "
          "or BMP"};
}

// The file names of the folder's entries, each entry's in name order; the unread files are reported.
std::vector<TImportItem> ItemsFromFolder(const std::string& dir, const SectionTable& table,
                                         const std::set<int>& sections, std::vector<TRefusal>& refused,
                                         TImportTally& tally, TImportListener& listener) {
  static const std::regex kNumbered(R"(^([0-9]{1,6})-([0-9]{1,6})([ .].*)?$)");
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) throw EFileOpenError(dir);
  // Its hatches would go in where a picture could take them, such as in both halves of a pair of one record.
  if (std::filesystem::is_regular_file(std::filesystem::path(dir) / kEditableMarkerName, error)) {
    throw EFailure(dir +
                   " holds the marked pictures of 'export --editable', which import never reads: "
                   "edit the pictures in the folder above it and import those");
  }
  const auto pathOf = [&](const std::string& name) { return (std::filesystem::path(dir) / name).string(); };
  std::map<std::pair<int, int>, std::vector<std::string>> files;
  std::vector<std::string> unread;  // numbered, in name order
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    // A folder (such as the marked pictures of export --editable) is never read.
    if (entry.is_directory(error)) continue;
    const std::string name = entry.path().filename().string();
    std::smatch match;
    if (!std::regex_match(name, match, kNumbered)) {
      ++tally.OtherFiles;
      continue;
    }
    if (!sections.empty() && sections.count(std::stoi(match[1].str())) == 0) continue;
    const auto numbers = EntryOfFileName(name);
    if (!numbers || !entry.is_regular_file(error)) {
      unread.push_back(name);
      continue;
    }
    files[*numbers].push_back(name);
  }
  if (error) throw EFileOpenError(dir);
  std::sort(unread.begin(), unread.end());
  for (const std::string& name : unread) {
    const TUnreadFile why = WhyNotRead(name);
    if (why.Refused) {
      refused.push_back({{pathOf(name)}, "", why.Reason});
    } else {
      listener.PassedOver(pathOf(name), why.Reason);
      ++tally.OtherFiles;
    }
  }
  std::vector<TImportItem> items;
  for (auto& [numbers, names] : files) {
    const auto [section, entry] = numbers;
    const std::string label = std::to_string(section) + "." + std::to_string(entry);
    if (names.size() > 1) {
      // Every one is refused: which of them the user meant is not for us to guess.
      std::sort(names.begin(), names.end());
      TRefusal refusal;
      for (const std::string& name : names) refusal.Files.push_back(pathOf(name));
      refusal.Reason = (names.size() == 2 ? std::string("both") : "all " + std::to_string(names.size())) +
                       " name entry " + label + ": keep one of them in the folder";
      refused.push_back(std::move(refusal));
      continue;
    }
    const std::string& name = names.front();
    // Numbers from 1: a file of entry 0 or section 0 names no entry either.
    if (section < 1 || section > table.Count() || entry < 1 ||
        static_cast<std::size_t>(entry) > table.Section(section).EntryRefs.size()) {
      refused.push_back({{pathOf(name)}, "", "the catalogue has no entry " + label});
      continue;
    }
    items.push_back({pathOf(name), label, std::string(table.EntryRef(section, entry - 1))});
  }
  return items;
}

// How many tiles (sheet data) and palettes of records differ from the archive as it is.
std::pair<int, int> ChangedParts(const TArchiveEditor& archive, const std::vector<TRecordBytes>& records) {
  int tiles = 0;
  int palettes = 0;
  for (const TRecordBytes& record : records) {
    const TRecordBytes before = archive.ReadRecord(record.Offset, false);
    const auto differs = [&](const TByteRange& range) {
      for (std::int64_t i = range.Begin; i < range.End; ++i)
        if (record.At(i) != before.At(i)) return true;
      return false;
    };
    const int shown = record.NonzeroCells();
    for (int tile = 0; tile < shown; ++tile) {
      bool changed = false;
      for (int line = 0; line < kTileSize && !changed; ++line) changed = differs(TileRowRange(tile, line));
      tiles += changed ? 1 : 0;
      if (tile < record.Header.PaletteCount) palettes += differs(PaletteRange(record.Header, tile)) ? 1 : 0;
    }
  }
  return {tiles, palettes};
}

std::string FileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string DisagreementText(std::int64_t offset, const std::string& otherFile) {
  return "its record at offset " + std::to_string(offset) + " is also changed by " + FileNameOf(otherFile) +
         ", in another way: edit both the same way, or remove one of them from the folder";
}

// The changed pictures that change a record which another of them changes in another way, each with its
// refusal: all of them are refused, since which change the user meant is not for us to guess. Each record
// that several of them show is worked out for each of them from the archive as it is (which has no plan yet).
std::map<const TImportItem*, std::string> Disagreements(const TArchiveEditor& archive,
                                                        const std::vector<TCandidate>& candidates,
                                                        const TByteUses& uses, bool exact) {
  std::map<std::int64_t, std::vector<std::size_t>> showing;  // record offset -> candidates that show it
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const TEntryRecords& records = candidates[i].Records;
    showing[records.First].push_back(i);
    if (records.Second && *records.Second != records.First) showing[*records.Second].push_back(i);
  }
  std::set<std::size_t> sharing;
  for (const auto& [offset, shownBy] : showing)
    if (shownBy.size() > 1) sharing.insert(shownBy.begin(), shownBy.end());
  // record offset -> each candidate that changes it, with its new bytes
  std::map<std::int64_t, std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>> changes;
  for (const std::size_t i : sharing) {
    try {
      const TEntryImport plan =
          PlanEntryImport(archive, candidates[i].Records, candidates[i].Picture, uses, exact);
      for (const TRecordBytes& record : plan.Records) {
        if (showing[record.Offset].size() > 1 &&
            record.Bytes != archive.ReadRecord(record.Offset, false).Bytes)
          changes[record.Offset].push_back({i, record.Bytes});
      }
    } catch (const EFailure&) {
      // Refused on its own when its turn comes.
    }
  }
  std::map<const TImportItem*, std::string> disagreeing;
  for (const auto& [offset, changers] : changes) {
    for (const auto& [i, bytes] : changers) {
      for (const auto& [j, otherBytes] : changers) {
        if (otherBytes == bytes) continue;
        disagreeing.emplace(candidates[i].Item, DisagreementText(offset, candidates[j].Item->File));
        break;
      }
    }
  }
  return disagreeing;
}

}  // namespace

TEntryRecords RecordsOfRef(std::string_view refCp932) {
  const EntryOffsets offsets = ParseEntryRef(refCp932);
  for (const std::int32_t offset : {offsets.First, offsets.Second.value_or(0)}) {
    if (offset < 0) throw EOffsetError(offset);
  }
  return {offsets.First, offsets.Second};
}

std::set<std::int64_t> CatalogRecordOffsets(const SectionTable& table) {
  std::set<std::int64_t> offsets;
  for (int s = 1; s <= table.Count(); ++s) {
    for (const std::string_view ref : table.Section(s).EntryRefs) {
      try {
        const TEntryRecords records = RecordsOfRef(ref);
        offsets.insert(records.First);
        if (records.Second) offsets.insert(*records.Second);
      } catch (const EFailure&) {
        // A reference that names no record shapes no bytes.
      }
    }
  }
  return offsets;
}

EDiscImageImportError::EDiscImageImportError(const std::string& archiveText)
    : EFailure(archiveText +
               " is a disc image; import writes only into an archive file: 'quillmar-cli extract' "
               "it first and import into the extracted ALL.DAT") {}

TImportTally RunImportRequest(const TImportRequest& request, TImportListener& listener) {
  const bool byRef = !request.FromDir;
  std::vector<TRefusal> refused;
  std::vector<TImportItem> items;
  TImportTally tally;
  if (byRef) {
    items.push_back({request.Picture, request.Ref, RefInCatalogCode(request.Ref)});
  } else {
    items = ItemsFromFolder(*request.FromDir, *request.Table, request.Sections, refused, tally, listener);
  }

  const ArchiveLocation& archive = request.Archive;
  if (archive.RealPath.empty()) throw EFileOpenError(archive.Text);
  if (archive.Form == ArchiveForm::Image) {
    // An image that can't be read says why: extracting it, as the refusal advises, would fail the same way.
    if (!archive.Image) FindArchiveInImage(archive.RealPath, archive.Text);
    throw EDiscImageImportError(request.ArchiveArgument);
  }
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
  // The pictures are read and compared in parallel, as export writes them; the archive is only read.
  std::vector<TCandidate> checked(items.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&]() {
    for (std::size_t i = next++; i < items.size(); i = next++) {
      TCandidate& candidate = checked[i];
      candidate.Item = &items[i];
      try {
        candidate.Records = RecordsOfRef(items[i].Ref);
        // The size is checked from the file's header, before a picture of any size is decoded.
        const TBitmap15 shown = EntryPicture(editor, candidate.Records);
        candidate.Picture = ReadPictureFile(
            items[i].File, [&](int width, int height) { CheckPictureSize(width, height, shown); });
        candidate.Unchanged = !FirstDifference(shown, candidate.Picture);
        if (candidate.Unchanged) candidate.Picture = TBitmap15();
      } catch (const std::bad_alloc&) {
        candidate.Refusal = "out of memory";
      } catch (const EPictureFileError& failure) {
        candidate.Refusal = failure.Reason();  // the line names the file already
      } catch (const std::exception& failure) {
        candidate.Refusal = OneLineMessage(failure);
      }
    }
  };
  const std::size_t workers = std::min(request.Jobs, items.size());
  if (request.RunWorkers && workers > 1) {
    request.RunWorkers(workers, work);
  } else {
    work();
  }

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
  std::map<std::int64_t, std::string> changedBy;  // record offset -> the first file that changes it
  struct TChangedFile {
    const TImportItem* Item;
    int Tiles;
    int Palettes;
  };
  std::vector<TChangedFile> changed;
  // The catalogue's records are read only when some picture changes.
  if (!candidates.empty()) uses = byRef ? TByteUses() : CatalogUses(editor, *request.Table, proof);
  const std::map<const TImportItem*, std::string> disagreeing =
      candidates.empty() ? std::map<const TImportItem*, std::string>()
                         : Disagreements(editor, candidates, *uses, request.Exact);
  for (TCandidate& candidate : candidates) {
    const TImportItem& item = *candidate.Item;
    try {
      if (const auto disagrees = disagreeing.find(&item); disagrees != disagreeing.end())
        throw EImportRefusal(disagrees->second);
      const TEntryImport plan =
          PlanEntryImport(editor, candidate.Records, candidate.Picture, *uses, request.Exact);
      // A record that several files show takes one change: the same one from every file that changes it.
      std::vector<std::int64_t> changes;  // the records whose bytes this file changes
      for (const TRecordBytes& record : plan.Records) {
        const TRecordBytes original = editor.ReadRecord(record.Offset, false);
        const auto earlier = changedBy.find(record.Offset);
        if (earlier != changedBy.end()) {
          if (editor.ReadRecord(record.Offset, true).Bytes != record.Bytes)
            throw EImportRefusal(DisagreementText(record.Offset, earlier->second));
        } else if (record.Bytes != original.Bytes) {
          const auto kept = keptBy.find(record.Offset);
          if (kept != keptBy.end()) {
            throw EImportRefusal("its record at offset " + std::to_string(record.Offset) +
                                 " is also shown by " + FileNameOf(kept->second) +
                                 ", which keeps it as it is: edit it the same way, or remove it from the "
                                 "folder");
          }
          changes.push_back(record.Offset);
        }
      }
      proof.Merge(editor, candidate.Records, plan, item.File + " (" + item.Label + ")");
      for (const std::int64_t offset : changes) changedBy[offset] = item.File;
      // A record of the entry that it leaves as it is must stay so.
      for (const TRecordBytes& record : plan.Records) {
        if (changedBy.count(record.Offset) == 0) keptBy.emplace(record.Offset, item.File);
      }
      for (const TColorReduction& r : plan.Reductions) listener.Reduced(item.File, item.Label, r);
      const auto [tiles, palettes] = ChangedParts(editor, plan.Records);
      changed.push_back({&item, tiles, palettes});
    } catch (const EFailure& failure) {
      refused.push_back({{item.File}, item.Label, OneLineMessage(failure)});
    }
    candidate.Picture = TBitmap15();  // the proof keeps what a changed entry must show
  }
  if (!request.DryRun) editor.Apply();
  for (const TChangedFile& file : changed)
    listener.Changed(file.Item->File, file.Item->Label, file.Tiles, file.Palettes);
  tally.Changed = changed.size();
  for (const TRefusal& refusal : refused) {
    listener.Refused(refusal.Files, refusal.Label, refusal.Reason);
    tally.Refused += refusal.Files.size();
  }
  return tally;
}

}  // namespace quillmar
