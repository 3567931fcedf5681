#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "catalog/catalog_loader.h"
#include "catalog/entry_ref.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/job_count.h"
#include "cli/worker_threads.h"
#include "disc/archive_location.h"
#include "import/archive_editor.h"
#include "import/disc_image_check.h"
#include "import/entry_import.h"
#include "import/import_refusal.h"
#include "import/picture_file_reader.h"
#include "import/run_proof.h"
#include "platform/cp932.h"
#include "platform/failures.h"

namespace quillmar::cli {

const char* const kImportHelp =
    R"(usage: quillmar-cli import --archive PATH [--catalog FILE] --from DIR
                           [--section N]... [--exact] [--dry-run] [--jobs N]
                           [--no-lock]
       quillmar-cli import --archive PATH --ref REF PICTURE [--exact]
                           [--dry-run] [--no-lock]

Writes edited pictures back into the archive's records: every file in DIR named
as export names them ("NN-MMM name.bmp" or ".png"; the numbers decide the
entry, the name part does not matter), or one PICTURE for the reference REF.
Nothing else in the archive changes: a record keeps its place, its sizes, its
map and every byte that the picture does not need changed.

  --archive PATH  the archive file, or a folder holding ALL.DAT (in any case),
                  or a drive "d:"; a disc image can't be written: extract the
                  archive from it first
  --catalog FILE  the catalogue that numbers the entries (default: Quillmar.dat
                  in the current directory)
  --from DIR      the folder of edited pictures
  --section N     import the files of section N only; may be given more than
                  once
  --ref REF       one entry reference ("4096", "$1000", or a pair "4096&8192")
                  and its PICTURE
  --exact         refuse a picture whose tile has more than 16 colours instead
                  of reducing them
  --dry-run       check every picture and report, but write nothing (it stops,
                  with exit code 3, where an interrupted import has to be undone
                  first)
  --jobs N        pictures read and compared at the same time (default: one per
                  processor it may run on; a larger count is lowered to those
                  and to the memory available)
  --no-lock       write even where the file system can't lock the archive (NFS
                  and the like): your promise that no other program uses the
                  archive meanwhile

Pictures are BMP (1, 4, 8, 16, 24 or 32 bits) or PNG (RGB, opaque RGBA, palette,
grey); 8-bit channels go to the nearest 5-bit value. A picture can change only
pixels of nonzero map cells whose tile has data and a palette of its own in the
record, and keeps the entry's size; one that needs more is refused with the cell
and the reason, and the others go on. Nothing is written until every picture is
checked, and the archive then holds either all the changes or, after a failure
or crash, none (a journal beside it, ALL.DAT.import-journal, puts the old bytes
back at the next import, through any name of the archive). The archive is held
alone while import runs: it fails while the viewer or another command has it
open. Exit code 1 when some pictures were refused, 3 when none could be
imported.
)";

namespace {

// One picture of the run and the entry it goes to.
struct TImportItem {
  std::string File;   // as shown in messages
  std::string Label;  // the entry: "S.E" or the reference
  std::string Ref;    // code page 932
};

// Splits the words that are no option or option value off args, for the picture after "--ref REF".
std::vector<std::string> TakePositional(std::vector<std::string>& args,
                                        const std::set<std::string>& withValue) {
  std::vector<std::string> options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 1 && arg[0] == '-') {
      options.push_back(arg);
      const bool needsNext = arg.find('=') == std::string::npos &&
                             withValue.count(arg.rfind("--", 0) == 0 ? arg.substr(2) : arg) != 0;
      if (needsNext && i + 1 < args.size()) options.push_back(args[++i]);
    } else {
      positional.push_back(arg);
    }
  }
  args = options;
  return positional;
}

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
                                         const std::set<int>& sections, std::vector<std::string>& refused) {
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
      refused.push_back((std::filesystem::path(dir) / std::min(it->second, name)).string() + " and " +
                        std::max(it->second, name) + ": both name entry " + std::to_string(numbers->first) +
                        "." + std::to_string(numbers->second));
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
      refused.push_back((std::filesystem::path(dir) / name).string() + ": the catalogue has no entry " +
                        item.Label);
      continue;
    }
    item.Ref = std::string(table.EntryRef(section, entry - 1));
    item.File = (std::filesystem::path(dir) / name).string();
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

int RunImport(const std::vector<std::string>& args, TCliIo& io) {
  std::vector<std::string> optionArgs = args;
  const std::vector<std::string> positional =
      TakePositional(optionArgs, {"archive", "catalog", "from", "section", "ref", "jobs"});
  const TParsedOptions options = ParseOptions("import",
                                              {{"archive", 0, true},
                                               {"catalog", 0, true},
                                               {"from", 0, true},
                                               {"section", 0, true, true},
                                               {"ref", 0, true},
                                               {"jobs", 0, true},
                                               {"exact", 0, false},
                                               {"dry-run", 0, false},
                                               {"no-lock", 0, false}},
                                              optionArgs);
  const std::string archiveArgument = RequiredValue("import", options, "archive");
  const bool byRef = options.Has("ref");
  if (byRef == options.Has("from")) {
    throw EUsageError("quillmar-cli import: give either '--from DIR' or '--ref REF PICTURE'");
  }
  if (byRef && positional.size() != 1) {
    throw EUsageError("quillmar-cli import: '--ref REF' takes one PICTURE file");
  }
  if (!byRef && !positional.empty()) {
    throw EUsageError("quillmar-cli import: unexpected argument '" + positional[0] + "'");
  }
  if (byRef && (options.Has("section") || options.Has("catalog"))) {
    throw EUsageError("quillmar-cli import: '--section' and '--catalog' go with '--from DIR'");
  }
  std::set<int> sections;
  for (const std::string& text : options.Values("section"))
    sections.insert(PositiveNumber("import", "section", text));
  std::optional<int> askedJobs;
  if (options.Has("jobs")) askedJobs = PositiveNumber("import", "jobs", *options.Value("jobs"));
  const bool exact = options.Has("exact");
  const bool dryRun = options.Has("dry-run");

  std::vector<std::string> refused;  // "FILE (entry): reason", one line each
  std::vector<TImportItem> items;
  SectionTable table;
  if (byRef) {
    items.push_back({positional[0], *options.Value("ref"), RefInCatalogCode(*options.Value("ref"))});
  } else {
    LoadCatalogFile(options.Value("catalog").value_or(kCatalogFileName), table);
    for (const int s : sections) {
      if (s > table.Count()) {
        throw EUsageError("quillmar-cli import: the catalogue has no section " + std::to_string(s) +
                          " (it has " + std::to_string(table.Count()) + ")");
      }
    }
    items = ItemsFromFolder(*options.Value("from"), table, sections, refused);
  }

  const ArchiveLocation archive = ResolveArchive(archiveArgument, io.Drives);
  if (archive.RealPath.empty()) throw EFileOpenError(archive.Text);
  RefuseDiscImage(archive, archiveArgument);
  TArchiveEditor editor(archive.RealPath, archive.Text, {dryRun, options.Has("no-lock")});
  if (editor.JournalLeft()) {
    throw EFailure(
        "the import journal " + *editor.JournalLeft() + " shows that an import into " + archive.Text +
        " was cut short; undo it first with an import without --dry-run (this dry run wrote nothing)");
  }
  if (editor.Recovery() == TRecovery::Undone) {
    io.Err << "import: an interrupted import was found in " << editor.RecoveredJournal() << " and undone; "
           << archive.Text << " is as it was before it\n";
  } else if (editor.Recovery() == TRecovery::Discarded) {
    io.Err << "import: the journal " << editor.RecoveredJournal()
           << " of an import that was cut short before it changed " << archive.Text << " was removed\n";
  }

  const TJobChoice jobChoice = ChooseJobCount(askedJobs, ThisMachine());
  if (!jobChoice.Note.empty()) io.Err << "quillmar-cli: " << jobChoice.Note << '\n';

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
  const auto headOf = [](const TImportItem& item) { return item.File + " (" + item.Label + "): "; };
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
        candidate.Refusal = headOf(items[i]) + "out of memory";
      } catch (const std::exception& failure) {
        candidate.Refusal = headOf(items[i]) + OneLineMessage(failure);
      }
    }
  };
  RunOnWorkers(std::min<std::size_t>(static_cast<std::size_t>(jobChoice.Jobs), items.size()), work);

  std::vector<TCandidate> candidates;
  std::map<std::int64_t, std::string> keptBy;  // record offset -> a file that shows it unchanged
  std::size_t unchanged = 0;
  for (TCandidate& candidate : checked) {
    if (!candidate.Refusal.empty()) {
      refused.push_back(candidate.Refusal);
    } else if (candidate.Unchanged) {
      ++unchanged;
      keptBy.emplace(candidate.Records.First, candidate.Item->File);
      if (candidate.Records.Second) keptBy.emplace(*candidate.Records.Second, candidate.Item->File);
    } else {
      candidates.push_back(std::move(candidate));
    }
  }

  std::optional<TByteUses> uses;
  TRunProof proof;                                // the plan merged so far, proved entry by entry
  std::map<std::int64_t, std::string> changedBy;  // record offset -> the file that changes it
  std::size_t changed = 0;
  for (TCandidate& candidate : candidates) {
    const TImportItem& item = *candidate.Item;
    try {
      if (!uses) uses = byRef ? TByteUses() : CatalogUses(editor, table, proof);
      const TEntryImport plan = PlanEntryImport(editor, candidate.Records, candidate.Picture, *uses, exact);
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
      for (const TColorReduction& r : plan.Reductions) {
        io.Err << "import: " << headOf(item) << "tile " << r.Tile << " at cell (" << r.Column << ", " << r.Row
               << ") reduced from " << r.Colors << " to 16 colours, largest colour error " << r.LargestError
               << " of 31\n";
      }
      ++changed;
    } catch (const EFailure& failure) {
      refused.push_back(headOf(item) + OneLineMessage(failure));
    }
    candidate.Picture = TBitmap15();  // the proof keeps what a changed entry must show
  }
  if (!dryRun) editor.Apply();
  for (const std::string& line : refused) io.Err << "import: refused " << line << '\n';
  io.Err << "import: " << unchanged << " unchanged, " << changed << " changed, " << refused.size()
         << " refused" << (dryRun ? " (dry run: nothing written)" : "") << '\n';
  FlushOrFail(io.Err);
  if (unchanged + changed == 0) return ToInt(ExitCode::Failure);
  return ToInt(refused.empty() ? ExitCode::Ok : ExitCode::EntriesFailed);
}

}  // namespace quillmar::cli
