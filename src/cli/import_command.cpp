/*
 * Checks the import command line, turns it into one TImportRequest, has it carried out and maps
 * the tally to an exit code. There are two ways in, a folder of numbered pictures with the
 * catalogue or a single picture with its reference, and they exclude each other. While the request
 * runs, its events come back through a listener that prints them on stderr; the summary follows
 * once it has returned. Usage errors are thrown before the archive is resolved.
 */
#include <filesystem>
#include <optional>
#include <set>

#include "catalog/catalog_loader.h"
#include "catalog/entry_ref.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/exit_codes.h"
#include "cli/job_count.h"
#include "cli/worker_threads.h"
#include "disc/archive_location.h"
#include "import/import_run.h"
#include "platform/failures.h"

namespace quillmar::cli {

// Also the table that RunImport parses against. HelpText lists only options with a help text,
// which is why PICTURE, the positional word, does not appear in the list. Rules that involve
// several options can't be expressed here and are checked in RunImport.
const CommandDef& ImportCommand() {
  static const CommandDef command{
      .Name = "import",
      .Synopsis = R"(usage: quillmar-cli import --archive PATH [--catalog FILE] --from DIR
                           [--section N]... [--exact] [--dry-run] [--jobs N]
                           [--no-lock] [--quiet]
       quillmar-cli import --archive PATH --ref REF PICTURE [--exact]
                           [--dry-run] [--no-lock] [--quiet]

Writes edited pictures back into the archive's records: every file in DIR named
as export names them ("NN-MMM name.bmp" or ".png"; the numbers decide the
entry, the name part does not matter), or one PICTURE for the reference REF.
A numbered file in another format (JPEG, GIF, TIFF, WebP) is refused, a backup
copy ("~", ".bak") is named and passed over, and other files and folders (the
marked pictures of 'export --editable' among them) are passed over.
Nothing else in the archive changes: a record keeps its place, its sizes, its
map and every byte that the picture does not need changed.

)",
      .Options =
          {ArchiveOption("the archive file, or a folder holding ALL.DAT (in any case), or a drive \"d:\"; a "
                         "disc image can't be written: extract the archive from it first"),
           CatalogOption("the catalogue that numbers the entries (default: " + std::string(kCatalogFileName) +
                         " in the current directory)"),
           {.Long = "from", .Value = "DIR", .Help = "the folder of edited pictures"},
           SectionOption("import the files of section"),
           {.Long = "ref",
            .Value = "REF",
            .Help = "one entry reference (\"4096\", \"$1000\", or a pair \"4096&8192\") and its PICTURE"},
           // The picture after --ref REF; its count depends on the other options.
           {.Value = "PICTURE"},
           {.Long = "exact",
            .Help = "refuse a picture whose tile has more than 16 colours instead of reducing them"},
           {.Long = "dry-run",
            .Help = "check every picture and report, but write nothing (it stops, with exit code 3, where an "
                    "interrupted import has to be undone first)"},
           {.Long = "jobs",
            .Value = "N",
            .Help = "pictures read and compared at the same time (default: one per processor it may run on; "
                    "a larger count is lowered to those and to the memory available)"},
           {.Long = "no-lock",
            .Help = "write even where the file system can't lock the archive (NFS and the like): your "
                    "promise that no other program uses the archive meanwhile"},
           {.Long = "quiet",
            .Help = "print only the refusals and the summary, not a line for each changed file, reduced "
                    "tile or file passed over"}},
      .Remarks = R"(Pictures are BMP (1, 4, 8, 16, 24 or 32 bits) or PNG (RGB, opaque RGBA, palette,
grey); 8-bit channels go to the nearest 5-bit value. A picture can change only
pixels of nonzero map cells whose tile has data and a palette of its own in the
record, and keeps the entry's size; one that needs more is refused with every
cell that refuses it and the reason, and the others go on ('export --editable'
marks those cells beforehand). Files that show one record change it only when
they all change it the same way. Nothing is written until every picture is
checked, and the archive then holds either all the changes or, after a failure
or crash, none (a journal beside it, ALL.DAT.import-journal, puts the old bytes
back at the next import, through any name of the archive). The archive is held
alone while import runs: it fails while the viewer or another command has it
open. Exit code 1 when some pictures were refused, 3 when none could be
imported.
)"};
  return command;
}

namespace {

// Prints what the run reports, on err.
class TImportPrinter : public TImportListener {
 public:
  // quiet keeps the refusals only.
  TImportPrinter(std::ostream& err, bool quiet) : Err_(err), Quiet_(quiet) {}

  // Printed under --quiet too, since it tells of something done on disk before this import. Undone
  // means that old bytes were put back; otherwise the archive had not been changed yet and only
  // the journal went.
  void Recovered(TRecovery recovery, const std::string& journal, const std::string& archiveText) override {
    if (recovery == TRecovery::Undone) {
      Err_ << "import: an interrupted import was found in " << journal << " and undone; " << archiveText
           << " is as it was before it\n";
    } else {
      Err_ << "import: the journal " << journal << " of an import that was cut short before it changed "
           << archiveText << " was removed\n";
    }
  }
  void PassedOver(const std::string& file, const std::string& reason) override {
    if (Quiet_) return;
    Err_ << "import: passed over " << file << ": " << reason << '\n';
  }
  // The error is counted in steps of a 5-bit colour channel, whose largest value is 31. A tile
  // with 20 colours might be reported as "reduced from 20 to 16 colours, largest colour error 2 of
  // 31".
  void Reduced(const std::string& file, const std::string& label, const TColorReduction& r) override {
    if (Quiet_) return;
    Err_ << "import: " << file << " (" << label << "): tile " << r.Tile << " at cell (" << r.Column << ", "
         << r.Row << ") reduced from " << r.Colors << " to 16 colours, largest colour error "
         << r.LargestError << " of 31\n";
  }
  // Only a count of 1 takes the singular: 1 and 2 give "1 tile, 2 palettes", and 0 gives "0
  // palettes".
  void Changed(const std::string& file, const std::string& label, int tiles, int palettes) override {
    if (Quiet_) return;
    Err_ << "import: changed " << file << " (" << label << "): " << tiles
         << (tiles == 1 ? " tile, " : " tiles, ") << palettes << (palettes == 1 ? " palette" : " palettes")
         << '\n';
  }
  // Not silenced by --quiet. One refusal can cover several files, which then share one line, one
  // label and one reason.
  void Refused(const std::vector<std::string>& files, const std::string& label,
               const std::string& reason) override {
    Err_ << "import: refused ";
    for (std::size_t i = 0; i < files.size(); ++i) {
      // The last name is joined by "and", those before it by commas: three files give "DIR/a.png,
      // b.png and c.png", and two give "DIR/a.png and b.png".
      if (i > 0) Err_ << (i + 1 == files.size() ? " and " : ", ");
      // The others lie in the folder of the first.
      Err_ << (i == 0 ? files[i] : std::filesystem::path(files[i]).filename().string());
    }
    // An empty label leaves out the brackets as well.
    if (!label.empty()) Err_ << " (" << label << ")";
    Err_ << ": " << reason << '\n';
  }

 private:
  // Held by reference: the stream has to outlive the printer.
  std::ostream& Err_;
  bool Quiet_;
};

}  // namespace

// The checks run from the cheapest to the dearest: the options against each other, then the
// section numbers against the catalogue, then the archive.
int RunImport(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions(ImportCommand(), args);
  const std::vector<std::string>& positional = options.Positional();
  const std::string archiveArgument = RequiredValue("import", options, "archive");
  const bool byRef = options.Has("ref");
  // The two flags are equal when both options are given or neither is, so this one test refuses
  // both cases.
  if (byRef == options.Has("from")) {
    throw EUsageError("quillmar-cli import: give either '--from DIR' or '--ref REF PICTURE'");
  }
  if (byRef && positional.size() != 1) {
    throw EUsageError("quillmar-cli import: '--ref REF' takes one PICTURE file");
  }
  // The option table takes a positional word in either form, so a stray one beside --from has to
  // be refused here.
  if (!byRef && !positional.empty()) {
    throw EUsageError("quillmar-cli import: unexpected argument '" + positional[0] + "'");
  }
  // With --ref the reference itself names the entry and no catalogue is loaded, so these options
  // would have no effect.
  if (byRef && (options.Has("section") || options.Has("catalog"))) {
    throw EUsageError("quillmar-cli import: '--section' and '--catalog' go with '--from DIR'");
  }
  // A set, so a section given twice counts once. Only the number's form is checked here; whether
  // the catalogue has that section is known after loading.
  std::set<int> sections;
  for (const std::string& text : options.Values("section"))
    sections.insert(PositiveNumber("import", "section", text));
  // Left empty without --jobs, which leaves the count to ChooseJobCount.
  std::optional<int> askedJobs;
  if (options.Has("jobs")) askedJobs = PositiveNumber("import", "jobs", *options.Value("jobs"));
  const bool exact = options.Has("exact");
  const bool dryRun = options.Has("dry-run");

  TImportRequest request;
  request.ArchiveArgument = archiveArgument;
  request.Exact = exact;
  request.DryRun = dryRun;
  request.NoLock = options.Has("no-lock");
  // Declared outside the branch because the request keeps a pointer to it until the run is over.
  // With --ref it stays empty and the request does not point to it.
  SectionTable table;
  if (byRef) {
    request.Ref = *options.Value("ref");
    request.Picture = positional[0];
  } else {
    LoadCatalogFile(options.Value("catalog").value_or(kCatalogFileName), table);
    for (const int s : sections) {
      // Sections count from 1, so the count itself is the last valid number: with 20 sections, 20
      // passes and 21 is refused.
      if (s > table.Count()) {
        throw EUsageError("quillmar-cli import: the catalogue has no section " + std::to_string(s) +
                          " (it has " + std::to_string(table.Count()) + ")");
      }
    }
    request.FromDir = *options.Value("from");
    request.Table = &table;
    request.Sections = sections;
  }
  request.Archive = ResolveArchive(archiveArgument, io.Drives);
  TImportPrinter printer(io.Err, options.Has("quiet"));
  const TJobChoice jobChoice = ChooseJobCount(askedJobs, ThisMachine());
  if (!jobChoice.Note.empty()) io.Err << "quillmar-cli: " << jobChoice.Note << '\n';
  request.Jobs = static_cast<std::size_t>(jobChoice.Jobs);
  // The run gets its threads through this function, the same one that draws the gallery's entries.
  request.RunWorkers = RunOnWorkers;
  // The printer is called from inside this run, so its lines stand before the summary.
  const TImportTally tally = RunImportRequest(request, printer);
  // The summary is printed under --quiet and for a dry run as well.
  io.Err << "import: " << tally.Unchanged << " unchanged, " << tally.Changed << " changed, " << tally.Refused
         << " refused";
  if (tally.OtherFiles > 0) {
    io.Err << ", " << tally.OtherFiles << (tally.OtherFiles == 1 ? " other file" : " other files")
           << " passed over";
  }
  io.Err << (dryRun ? " (dry run: nothing written)" : "") << '\n';
  FlushOrFail(io.Err);
  // An unchanged picture counts as imported. 0 unchanged, 0 changed and 5 refused give Failure, as
  // do three zeros; 2 unchanged, 3 changed and 1 refused give EntriesFailed, and without that
  // refusal Ok.
  if (tally.Unchanged + tally.Changed == 0) return ToInt(ExitCode::Failure);
  return ToInt(tally.Refused == 0 ? ExitCode::Ok : ExitCode::EntriesFailed);
}

}  // namespace quillmar::cli
