/*
 * Turns one command line into a folder of picture files. The arguments are checked first; then the
 * catalogue is loaded and flattened into a list of jobs, the archive is resolved and held, and the
 * output folder is opened. The workers take jobs from one atomic counter and share the held
 * archive, the folder's descriptor, the optional marked pictures and the report. What goes wrong
 * in a job is reported under that job's index and the others go on, while a failure before the
 * workers start leaves RunExport as an exception. The exit code follows from the report's count of
 * failed entries.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <optional>
#include <set>

#include "catalog/catalog_loader.h"
#include "cli/arguments.h"
#include "cli/catalog_text_warnings.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/editable_pictures.h"
#include "cli/entry_picture.h"
#include "cli/exit_codes.h"
#include "cli/export_names.h"
#include "cli/export_report.h"
#include "cli/job_count.h"
#include "cli/worker_threads.h"
#include "disc/archive_location.h"
#include "export/png_writer.h"
#include "export/replacement_file.h"
#include "export/temporary_files.h"
#include "platform/cp932.h"
#include "platform/failures.h"
#include "platform/file_io.h"

namespace quillmar::cli {

// RunExport and ChosenSections look the options up by the names given here, as plain strings, so a
// renamed option has to be changed in both places.
const CommandDef& ExportCommand() {
  static const CommandDef command{
      .Name = "export",
      .Synopsis = R"(usage: quillmar-cli export --archive PATH [--catalog FILE] [--section N]...
                           [--format bmp|png] [--out DIR] [--jobs N]
                           [--editable]

Writes the picture of every entry of the catalogue, or of the chosen sections,
into DIR, one file each, named "NN-MMM name.ext": the section and entry numbers
(from 1, wider when needed) and the entry's name in UTF-8, with / \ : * ? " < >
| and control characters replaced by "_".

)",
      .Options =
          {ArchiveOption(),
           CatalogOption(),
           SectionOption("export section"),
           {.Long = "format", .Value = "F", .Help = "bmp (default; the viewer's own files) or png"},
           {.Long = "out",
            .Value = "DIR",
            .Help = "the folder to write into, made when missing (default: the current directory); existing "
                    "files of the same names are replaced, each only once the new one is whole; a name taken "
                    "there by a symbolic link or by anything but a file fails that entry"},
           JobsOption("entries exported"),
           {.Long = "editable",
            .Help = "also write, in DIR/editable, each picture as a PNG with every cell that import would "
                    "refuse to change marked (red: never changes; orange: bytes that another part or record "
                    "reads); import never reads that folder"}},
      .Remarks = R"(An entry that fails (a bad reference, a record that can't be read, a file that
can't be written) is reported with its section, entry and message, and the
export goes on with the others; the exit code is then 1. A picture without
pixels is not written: it is named and counted apart. A record that runs past
the end of the archive is drawn black where bytes are missing, with a warning.
Progress: a bar while stderr is a terminal, else a line per entry; a summary at
the end.
)"};
  return command;
}

namespace {

// One entry to export, its strings all made before the workers start. The workers only read the
// list, so it needs no lock. Section and Entry count from 1.
struct TExportJob {
  int Section = 0;
  int Entry = 0;
  std::string Ref;       // code page 932
  std::string Label;     // "S.E name", for failure lines
  std::string FileName;  // inside the output folder
};

// The section numbers to export, ascending and without repeats, since the set sorts them and drops
// duplicates: "--section 3 --section 1 --section 3" gives 1, 3. The upper limit is known only once
// the catalogue is loaded, so it is checked here and not with the early usage checks in RunExport.
std::vector<int> ChosenSections(const TParsedOptions& options, const SectionTable& table) {
  std::set<int> chosen;
  for (const std::string& text : options.Values("section")) {
    const int number = PositiveNumber("export", "section", text);
    if (number > table.Count()) {
      throw EUsageError("quillmar-cli export: the catalogue has no section " + std::to_string(number) +
                        " (it has " + std::to_string(table.Count()) + ")");
    }
    chosen.insert(number);
  }
  // Empty here means that the option was not given, because each given number was either inserted
  // or thrown out above.
  if (chosen.empty()) {
    for (int s = 1; s <= table.Count(); ++s) chosen.insert(s);
  }
  return std::vector<int>(chosen.begin(), chosen.end());
}

// The order of the jobs, by section and then by entry, is also the order of the report: a job's
// index in this list is the index that RunExport passes to Finished.
std::vector<TExportJob> MakeJobs(const SectionTable& table, const std::vector<int>& sections,
                                 PictureFormat format) {
  // The widths come from the whole catalogue, so an entry's file has the same name whichever sections are
  // exported.
  int maxEntries = 0;
  for (int s = 1; s <= table.Count(); ++s) {
    maxEntries = std::max(maxEntries, static_cast<int>(table.Section(s).EntryNames.size()));
  }
  const NumberWidths widths = WidthsFor(table.Count(), maxEntries);
  std::vector<TExportJob> jobs;
  for (const int s : sections) {
    const CatalogSection& section = table.Section(s);
    for (std::size_t e = 0; e < section.EntryNames.size(); ++e) {
      TExportJob job;
      job.Section = s;
      job.Entry = static_cast<int>(e) + 1;
      // Read at the name's index without a check, so a section needs at least as many references
      // as names.
      job.Ref = section.EntryRefs[e];
      const std::string name = Cp932ToUtf8(section.EntryNames[e]);
      job.Label = std::to_string(s) + "." + std::to_string(job.Entry) + (name.empty() ? "" : " " + name);
      // With 12 sections of at most 40 entries the widths are 2 and 3, so entry 5 of section 2,
      // named "gate", becomes "02-005 gate.bmp", and its label is "2.5 gate".
      job.FileName = ExportFileName(s, job.Entry, name, ExtensionOf(format), widths);
      jobs.push_back(std::move(job));
    }
  }
  return jobs;
}

// Makes the output folder when it is missing and opens it: every file is made relative to it. Fails with
// EFileCreateError naming it when it can't be made or opened, or is no folder.
class TOutputFolder {
 public:
  // The error from create_directories is left unread because the open decides: O_DIRECTORY makes
  // it fail for a missing folder and for anything that is not a folder.
  explicit TOutputFolder(const std::string& dir) : Dir_(dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    Fd_.Reset(OpenFile(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!Fd_.Valid()) throw EFileCreateError(dir);
  }
  TOutputFolder(const TOutputFolder&) = delete;
  TOutputFolder& operator=(const TOutputFolder&) = delete;

  int Fd() const { return Fd_.Get(); }
  // The file's path for messages.
  std::string PathOf(const std::string& name) const {
    // "out" and "out/" both give "out/NAME"; an empty folder gives the bare name.
    return Dir_.empty() || Dir_.back() == '/' ? Dir_ + name : Dir_ + "/" + name;
  }

 private:
  std::string Dir_;
  TFd Fd_;
};

}  // namespace

int RunExport(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions(ExportCommand(), args);
  const std::string archiveArgument = RequiredValue("export", options, "archive");
  const std::string catalog = options.Value("catalog").value_or(kCatalogFileName);
  const std::string formatName = options.Value("format").value_or("bmp");
  if (formatName != "bmp" && formatName != "png") {
    throw EUsageError("quillmar-cli export: option '--format' is bmp or png, not '" + formatName + "'");
  }
  const PictureFormat format = formatName == "png" ? PictureFormat::Png : PictureFormat::Bmp;
  const std::string outDir = options.Value("out").value_or(".");
  const std::optional<int> askedJobs =
      options.Has("jobs") ? std::optional<int>(PositiveNumber("export", "jobs", *options.Value("jobs")))
                          : std::nullopt;
  // Every usage error comes before the catalogue and the archive are read.
  for (const std::string& text : options.Values("section")) PositiveNumber("export", "section", text);

  // Loaded before the archive is resolved and the output folder made, so a section number that the
  // catalogue lacks ends the run with nothing created.
  SectionTable table;
  LoadCatalogFile(catalog, table);
  WarnAboutCatalogText(catalog, table.Text(), io.Err);
  const std::vector<TExportJob> jobs = MakeJobs(table, ChosenSections(options, table), format);
  const ArchiveLocation location = ResolveArchive(archiveArgument, io.Drives);
  // Held from the first read to the last: no import writes it meanwhile, and every entry reads one archive.
  const TArchiveHold archive(location);
  WarnAboutInterruptedImport(location, io.Err);
  const TOutputFolder out(outDir);
  // Temporary files that an earlier run left when it was killed: nothing else would ever remove them.
  RemoveStaleTemporaries(out.Fd());
  // Declared out here because the workers use it and PrintLegend is called after them. It keeps a
  // reference to archive, so it must stay declared after it.
  std::optional<TEditablePictures> editable;
  const TJobChoice jobChoice = ChooseJobCount(askedJobs, ThisMachine());
  if (!jobChoice.Note.empty()) io.Err << "quillmar-cli: " << jobChoice.Note << '\n';
  if (options.Has("editable")) {
    // Takes the whole table and not the chosen sections, so that bytes shared with a record of a
    // section left out still count as shared. A failure in here ends the run, not just one entry.
    editable.emplace(archive, table, out.Fd(), outDir, static_cast<std::size_t>(jobChoice.Jobs));
  }

  TExportReport report(io.Err, io.ErrIsTerminal, jobs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&]() {
    TBitmap15 picture;
    TPngRows pngRows;  // the rows of the last PNG, which the marked picture's PNG starts from
    // Each index goes to exactly one worker, and a worker stops at its first index past the list:
    // with 3 jobs and 2 workers, 0 to 2 are exported and the workers stop on 3 and 4.
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      const TExportJob& job = jobs[i];
      // Outside the try, so that the handlers can still pass on a warning gathered before the
      // failure.
      std::string warning;
      try {
        for (const std::int32_t offset : DrawEntry(archive, job.Ref, picture)) {
          // The label stands before the first warning only; a second cut record of a pair is
          // joined on with "; ".
          warning += (warning.empty() ? job.Label + ": " : "; ") + ReadPastEndWarning(location, offset);
        }
        // An empty file would pass for an exported picture.
        if (picture.Empty()) {
          report.Finished(i, EntryOutcome::WithoutPixels, job.FileName, std::move(warning));
          continue;
        }
        // Made inside the output folder, never through a link planted there.
        TReplacementFile file(out.Fd(), job.FileName, out.PathOf(job.FileName));
        // The PNG is made in memory, not by WritePicture, because the marked copy starts from its
        // bytes and rows. The commit comes first, so when the marked copy fails, the entry is
        // reported as failed while its own picture is already in place.
        if (format == PictureFormat::Png) {
          const std::vector<std::uint8_t> png = PngFileBytes(picture, pngRows);
          file.Write(png.data(), png.size());
          file.Commit();
          if (editable) editable->Write(job.Ref, picture, job.FileName, png, pngRows);
        } else {
          // WritePicture commits the file itself. A BMP leaves no PNG rows to start from, so the
          // marked copy is encoded from the picture alone.
          WritePicture(picture, file, format);
          if (editable) editable->Write(job.Ref, picture, job.FileName);
        }
        report.Finished(i, EntryOutcome::Written, job.FileName, std::move(warning));
      } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, which would otherwise take it and print
        // the library's own text.
        report.Finished(i, EntryOutcome::Failed, job.Label + ": out of memory", std::move(warning));
      } catch (const std::exception& failure) {
        report.Finished(i, EntryOutcome::Failed, job.Label + ": " + OneLineMessage(failure),
                        std::move(warning));
      }
    }
  };
  // Never more workers than jobs: 8 chosen for 3 entries gives 3. The summary and the legend below
  // count on all workers having ended when this returns.
  RunOnWorkers(std::min<std::size_t>(static_cast<std::size_t>(jobChoice.Jobs), jobs.size()), work);
  const std::size_t failed = report.Finish(outDir);
  if (editable) editable->PrintLegend(io.Err);
  // Pictures without pixels are not among the failed, so on their own they leave the code at Ok.
  return ToInt(failed == 0 ? ExitCode::Ok : ExitCode::EntriesFailed);
}

}  // namespace quillmar::cli
