/*
 * Parses the command line, loads the catalogue, draws the chosen entries on worker threads and
 * writes them as a folder of pictures, thumbnails, page and manifest. One TGallery tree carries
 * the data: it is built whole from the catalogue, the jobs point into it, each worker fills in the
 * sizes and state of the entry it drew, and the page and the manifest are made from the result.
 * The workers share the job counter, the count of unchanged entries and the report. The order
 * matters: the earlier manifest is read before anything is written, files of earlier entries go
 * once the workers are done, and the new manifest is written last.
 */
#include <algorithm>
#include <atomic>
#include <charconv>
#include <future>
#include <new>
#include <optional>
#include <unordered_set>

#include "catalog/catalog_loader.h"
#include "cli/arguments.h"
#include "cli/catalog_text_warnings.h"
#include "cli/chosen_sections.h"
#include "cli/commands.h"
#include "cli/common_options.h"
#include "cli/entry_picture.h"
#include "cli/exit_codes.h"
#include "cli/export_names.h"
#include "cli/export_report.h"
#include "cli/job_count.h"
#include "cli/terminal_text.h"
#include "cli/worker_threads.h"
#include "disc/archive_hold.h"
#include "disc/archive_location.h"
#include "export/png_writer.h"
#include "gallery/gallery.h"
#include "gallery/gallery_folder.h"
#include "gallery/gallery_manifest.h"
#include "gallery/gallery_page.h"
#include "gallery/thumbnail.h"
#include "platform/cp932.h"
#include "platform/failures.h"

namespace quillmar::cli {

// Built on the first call and handed out by reference from then on. RunGallery parses its
// arguments against this same table, so an option added here also has to be read there.
const CommandDef& GalleryCommand() {
  static const CommandDef command{
      .Name = "gallery",
      .Synopsis = R"(usage: quillmar-cli gallery --archive PATH [--catalog FILE] --out DIR
                            [--section N]... [--jobs N] [--thumb WxH]

Writes a web page of every entry of the catalogue, or of the chosen sections,
into DIR: index.html, which opens from the file system in any browser (no
server, nothing loaded from outside DIR), with a search box, thumbnails and
each picture at one pixel per pixel; pictures/ with each picture as the PNG
file that "export --format png" writes; thumbs/ with the thumbnails; and
gallery.json, the same content for scripts.

)",
      .Options =
          {ArchiveOption(),
           CatalogOption(),
           {.Long = "out",
            .Value = "DIR",
            .Help = "the gallery's folder, made when missing; a file that already holds the bytes it would "
                    "get is left as it is, its modification time too"},
           SectionOption("show section"),
           JobsOption("entries drawn"),
           {.Long = "thumb",
            .Value = "WxH",
            .Help = "the largest thumbnail (default: 160x120); a picture is reduced by a whole factor, each "
                    "pixel the average of the pixels it stands for, and never enlarged"}},
      .Remarks = R"(Files are made inside DIR only, never through a link there, and each is
replaced only once the new one is whole. A file of an entry that the gallery no
longer shows is removed only when the earlier gallery.json lists it as written
by the gallery. The page: type to filter by name or reference; Enter or a click
opens a picture, Left and Right go to the previous and next, 1, 2, 4 and F
zoom, Escape closes; the address (index.html#03-012) names the open picture.

An entry that fails is reported with its section, entry and message and the
others go on (exit code 1); a picture without pixels is listed as such.
Progress: a bar while stderr is a terminal, else a line per entry; a summary at
the end.
)"};
  return command;
}

namespace {

// The help of --thumb spells these two numbers out as text, so a new default has to be written
// there as well.
constexpr int kDefaultThumbWidth = 160;
constexpr int kDefaultThumbHeight = 120;
constexpr const char* kPageTitle = "Quillmar gallery";

struct TThumbSize {
  int Width = kDefaultThumbWidth;
  int Height = kDefaultThumbHeight;
};

// Splits at the first 'x' and wants a whole number from 1 to 65535 on each side. "160x120" gives
// 160 and 120; "160x", "x120" and "0x120" are refused, and so is "160x120x2", because its second
// part "120x2" does not end with its digits.
TThumbSize ParseThumbSize(const std::string& text) {
  TThumbSize size;
  const std::size_t x = text.find('x');
  // from_chars stops at the first character that is no digit and still reports success, hence the
  // check that it reached the end. A number too large for an int comes back as an error, and "-5"
  // parses but fails the lower bound.
  const auto number = [](std::string_view digits, int& value) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() && value >= 1 &&
           value <= 65535;
  };
  // The test for a missing 'x' comes first, so the position is used only when there is one. With
  // the 'x' at the very end, x + 1 equals the size, which substr allows: it gives an empty part,
  // and number refuses that.
  if (x == std::string::npos || !number(std::string_view(text).substr(0, x), size.Width) ||
      !number(std::string_view(text).substr(x + 1), size.Height)) {
    throw EUsageError(
        "quillmar-cli gallery: option '--thumb' needs WIDTHxHEIGHT in pixels (such as 160x120), not '" +
        text + "'");
  }
  return size;
}

// One entry to draw. Entry points into the vectors of the gallery, so these must not grow or move
// while jobs exist. The reference is kept in the catalogue's own encoding for DrawEntry; the
// entry's Ref is the UTF-8 copy.
struct TGalleryJob {
  TGalleryEntry* Entry;
  std::string_view RefCp932;  // in the catalogue's table, which outlives the jobs
};

// "S.E name", the entry as failure lines name it.
std::string LabelOf(const TGalleryEntry& entry) {
  return std::to_string(entry.Section) + "." + std::to_string(entry.Entry) +
         (entry.Name.empty() ? "" : " " + entry.Name);
}

// The gallery's sections and entries in catalogue order, with the export's file names.
TGallery MakeGallery(const SectionTable& table, const std::vector<std::string>& captions,
                     const std::vector<int>& sections) {
  // The widths come from the whole catalogue, not from the chosen sections, so an entry gets the
  // same file name whether or not --section narrows the gallery.
  int maxEntries = 0;
  for (int s = 1; s <= table.Count(); ++s) {
    maxEntries = std::max(maxEntries, static_cast<int>(table.Section(s).EntryNames.size()));
  }
  const NumberWidths widths = WidthsFor(table.Count(), maxEntries);
  TGallery gallery;
  gallery.Sections.reserve(sections.size());
  for (const int s : sections) {
    TGallerySection section;
    section.Number = s;
    // Section numbers count from 1 and captions from 0. There may be fewer captions than sections,
    // and a section beyond the last one is left without.
    if (static_cast<std::size_t>(s) <= captions.size()) section.Caption = Cp932ToUtf8(captions[s - 1]);
    const CatalogSection& entries = table.Section(s);
    section.Entries.reserve(entries.EntryNames.size());
    for (std::size_t e = 0; e < entries.EntryNames.size(); ++e) {
      TGalleryEntry entry;
      entry.Section = s;
      entry.Entry = static_cast<int>(e) + 1;
      entry.Name = Cp932ToUtf8(entries.EntryNames[e]);
      entry.Ref = Cp932ToUtf8(entries.EntryRefs[e]);
      entry.FileName = ExportFileName(s, entry.Entry, entry.Name, ExtensionOf(PictureFormat::Png), widths);
      // The number part of the file name, up to the first blank or dot: "03-012 name.png" gives
      // "03-012", and so does "03-012.png" of an entry without a name. It is the form in which the
      // page's address names a picture.
      entry.Id = entry.FileName.substr(0, entry.FileName.find_first_of(" ."));
      section.Entries.push_back(std::move(entry));
    }
    gallery.Sections.push_back(std::move(section));
  }
  return gallery;
}

// Jobs follow the catalogue's order, and a job's index here is the index the report prints by. The
// gallery and the table must both outlive the result, which holds pointers into the one and views
// of the other.
std::vector<TGalleryJob> MakeJobs(TGallery& gallery, const SectionTable& table) {
  std::vector<TGalleryJob> jobs;
  jobs.reserve(gallery.EntryCount());
  for (TGallerySection& section : gallery.Sections) {
    const CatalogSection& entries = table.Section(section.Number);
    for (TGalleryEntry& entry : section.Entries)
      jobs.push_back({&entry, entries.EntryRefs[static_cast<std::size_t>(entry.Entry - 1)]});
  }
  return jobs;
}

// A view without a copy: bytes has to live until the view has been used. A temporary passed within
// a call to WriteFile does, as it lasts to the end of that statement.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// Usage errors leave as exceptions before any file is read. A failing entry only marks itself and
// lets the others go on.
int RunGallery(const std::vector<std::string>& args, TCliIo& io) {
  const TParsedOptions options = ParseOptions(GalleryCommand(), args);
  const std::string archiveArgument = RequiredValue("gallery", options, "archive");
  const std::string outDir = RequiredValue("gallery", options, "out");
  const std::string catalog = options.Value("catalog").value_or(kCatalogFileName);
  const std::optional<int> askedJobs =
      options.Has("jobs") ? std::optional<int>(PositiveNumber("gallery", "jobs", *options.Value("jobs")))
                          : std::nullopt;
  const TThumbSize thumbSize = options.Has("thumb") ? ParseThumbSize(*options.Value("thumb")) : TThumbSize();
  // Every usage error comes before the catalogue and the archive are read.
  for (const std::string& text : options.Values("section")) PositiveNumber("gallery", "section", text);

  SectionTable table;
  const std::vector<std::string> captions = LoadCatalogFile(catalog, table);
  WarnAboutCatalogText(catalog, table.Text(), io.Err);
  TGallery gallery = MakeGallery(table, captions, ChosenSections("gallery", options, table));
  // Taken once the gallery is complete. From here on its entries are filled in place, and none may
  // be added or moved.
  const std::vector<TGalleryJob> jobs = MakeJobs(gallery, table);
  const ArchiveLocation location = ResolveArchive(archiveArgument, io.Drives);
  // Held from the first read to the last: no import writes it meanwhile, and every entry reads one archive.
  const TArchiveHold archive(location);
  WarnAboutInterruptedImport(location, io.Err);
  const TGalleryFolder folder(outDir);
  // The earlier gallery's list of its files, read before anything is written; only those may be removed.
  std::vector<std::string> earlier;
  // Without a manifest, or with one that can't be understood, earlier stays empty and the whole
  // removal step below is skipped.
  if (const std::optional<std::string> manifest = folder.ReadFile(kGalleryManifest)) {
    if (std::optional<std::vector<std::string>> written = WrittenFilesOfManifest(*manifest)) {
      earlier = std::move(*written);
    } else {
      io.Err << "quillmar-cli: warning: " << Escaped(folder.PathOf(kGalleryManifest))
             << " is not a gallery's manifest; no earlier file is removed\n";
    }
  }
  const TJobChoice jobChoice = ChooseJobCount(askedJobs, ThisMachine());
  if (!jobChoice.Note.empty()) io.Err << "quillmar-cli: " << jobChoice.Note << '\n';

  // The report prints in job order, so it waits for every index: each pass of the worker loop has
  // to end in a Finished call, for failures and empty pictures too.
  TExportReport report(io.Err, io.ErrIsTerminal, jobs.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> unchanged{0};
  const auto work = [&]() {
    TBitmap15 picture;
    // The atomic counter gives each index to one worker, so an entry is written by a single thread
    // and needs no lock. A worker stops at its first index past the end; with 3 jobs and 2 workers
    // the counter ends at 5.
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      const TGalleryJob& job = jobs[i];
      TGalleryEntry& entry = *job.Entry;
      const std::string relative = std::string(kGalleryPictures) + "/" + entry.FileName;
      // Declared outside the try block so that a failure in encoding or writing still reports the
      // reads past the end found while drawing.
      std::string warning;
      try {
        // The first warning opens with the entry's label and later ones are joined by "; ", so one
        // entry gives one line however many reads went past the end.
        for (const std::int32_t offset : DrawEntry(archive, job.RefCp932, picture)) {
          warning += (warning.empty() ? LabelOf(entry) + ": " : "; ") + ReadPastEndWarning(location, offset);
        }
        // Nothing is written for such an entry, and its sizes are left unset. Its state is not
        // Failed, so the files an earlier run wrote for it are not added to kept.
        if (picture.Empty()) {
          entry.State = TGalleryState::WithoutPixels;
          report.Finished(i, EntryOutcome::WithoutPixels, relative, std::move(warning));
          continue;
        }
        entry.Width = picture.Width();
        entry.Height = picture.Height();
        // A picture that fits the box is its own thumbnail, and its bytes are written twice rather than
        // encoded twice. Any other is reduced first, while the picture just drawn is still in the
        // processor's cache, which its encoding would fill with its own.
        const bool fits =
            ThumbnailFactor(picture.Width(), picture.Height(), thumbSize.Width, thumbSize.Height) == 1;
        const TBitmap15 thumb =
            fits ? TBitmap15() : MakeThumbnail(picture, thumbSize.Width, thumbSize.Height);
        // The picture's file is the export's, byte for byte.
        // Each worker keeps its rows' memory from one picture to the next, as the export's workers do.
        thread_local TPngRows rows;
        const std::vector<std::uint8_t> bytes = PngFileBytes(picture, rows);
        bool changed = folder.WriteFile(relative, AsText(bytes));
        const std::string thumbRelative = std::string(kGalleryThumbs) + "/" + entry.FileName;
        entry.ThumbWidth = fits ? picture.Width() : thumb.Width();
        entry.ThumbHeight = fits ? picture.Height() : thumb.Height();
        if (fits) {
          // WriteFile stands left of the || on purpose. The other way round, a changed picture
          // would end the expression early and its thumbnail would not be written.
          changed = folder.WriteFile(thumbRelative, AsText(bytes)) || changed;
        } else {
          changed = folder.WriteFile(thumbRelative, AsText(PngFileBytesToView(thumb))) || changed;
        }
        // An entry counts as unchanged only when both its picture and its thumbnail were left as
        // they were.
        if (!changed) ++unchanged;
        report.Finished(i, EntryOutcome::Written, changed ? relative : relative + " (unchanged)",
                        std::move(warning));
      } catch (const std::bad_alloc&) {
        // The state matters beyond the page: the clean-up below keeps the earlier files of entries
        // marked Failed.
        entry.State = TGalleryState::Failed;
        report.Finished(i, EntryOutcome::Failed, LabelOf(entry) + ": out of memory", std::move(warning));
      } catch (const std::exception& failure) {
        entry.State = TGalleryState::Failed;
        report.Finished(i, EntryOutcome::Failed, LabelOf(entry) + ": " + OneLineMessage(failure),
                        std::move(warning));
      }
    }
  };
  // No more workers than jobs: with 8 allowed and 3 entries, 3 run. The code below reads what they
  // wrote into the entries, so it relies on all of them being done when this returns.
  RunOnWorkers(std::min<std::size_t>(static_cast<std::size_t>(jobChoice.Jobs), jobs.size()), work);

  // An entry that could not be drawn this time keeps the files that an earlier run wrote for it. A gallery
  // made anew has none to keep or remove, and its names are not gathered for nothing after the workers.
  std::vector<std::string> kept;
  std::size_t removed = 0;
  if (!earlier.empty()) {
    const std::unordered_set<std::string> earlierSet(earlier.begin(), earlier.end());
    for (const TGallerySection& section : gallery.Sections) {
      for (const TGalleryEntry& entry : section.Entries) {
        if (entry.State != TGalleryState::Failed) continue;
        for (const char* sub : {kGalleryPictures, kGalleryThumbs}) {
          const std::string file = std::string(sub) + "/" + entry.FileName;
          // Only files that the earlier manifest lists are kept, so the new manifest does not
          // claim a file that no run is known to have written.
          if (earlierSet.count(file) != 0) kept.push_back(file);
        }
      }
    }
    const std::vector<std::string> current = GalleryFiles(gallery);
    // What stays is the current files plus the kept ones. If earlier lists a, b and c, the gallery
    // now has a, and b belongs to a failed entry, only c is removed.
    std::unordered_set<std::string> keep(current.begin(), current.end());
    keep.insert(kept.begin(), kept.end());
    for (const std::string& file : earlier) {
      // The set is asked first, so RemoveFile never gets a file that is to stay. The count grows
      // only when it returns true.
      if (keep.count(file) == 0 && folder.RemoveFile(file)) ++removed;
    }
  }
  // The page and its files, then the manifest: a failure here fails the whole gallery. The manifest is made
  // on a thread of its own while the page is made and written, each a few megabytes for a whole disc.
  std::future<std::string> manifest =
      std::async(std::launch::async, [&gallery, &kept] { return GalleryManifestJson(gallery, kept); });
  bool pageFailed = false;
  // A file that can't be written is reported and remembered, and the remaining ones are still
  // tried, so the summary is printed in that case too. Exceptions other than EFailure pass
  // through.
  const auto write = [&](const char* name, std::string_view bytes) {
    try {
      folder.WriteFile(name, bytes);
    } catch (const EFailure& failure) {
      io.Err << "quillmar-cli: " << Escaped(failure.what()) << '\n';
      pageFailed = true;
    }
  };
  write(kGalleryScript, GalleryScript());
  write(kGalleryStyle, GalleryStyle());
  write(kGalleryIndex, GalleryPageHtml(gallery, kPageTitle));
  // get() waits for the manifest's thread, which reads gallery and kept; neither may change before
  // this line. An exception from that thread is thrown here, before write is entered, and so is
  // not caught by it.
  write(kGalleryManifest, manifest.get());
  const std::size_t failed = report.Finish(outDir);
  // The summary goes out in one write.
  std::string summary = "gallery: " + Escaped(folder.PathOf(kGalleryIndex)) + ", " +
                        std::to_string(unchanged.load()) + " of " + std::to_string(jobs.size()) +
                        " entries unchanged";
  if (removed > 0) {
    summary +=
        ", " + std::to_string(removed) + (removed == 1 ? " file" : " files") + " of earlier entries removed";
  }
  io.Err << summary + '\n';
  // A page that could not be written outranks failed entries in the exit code.
  if (pageFailed) return ToInt(ExitCode::Failure);
  return ToInt(failed == 0 ? ExitCode::Ok : ExitCode::EntriesFailed);
}

}  // namespace quillmar::cli
