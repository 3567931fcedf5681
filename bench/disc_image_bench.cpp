// Reading the archive from inside disc images against reading the extracted ALL.DAT:
//   render: RenderRecord of the largest record from each image form over the same from the plain file, in
//     turns (target <= 1.1 for the uncompressed forms, <= 1.5 for CHD; gzip measured);
//   export: quillmar-cli export of the sample catalogue from each form of the sample disc over the same
//     from the extracted folder, in turns (the same targets);
//   memory: peak heap of drawing every sample entry from an image that also holds 256 MiB of other files,
//     over the same from an image without them, as an ISO and as a CHD of one codec (the image is read as a
//     stream, a CHD's hunks through a cache of bounded size and its map through checkpoints: 1.00).
// The ratios are printed after the table. CHD images are made by chdman, when it is installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/catalog_loader.h"
#include "catalog/entry_ref.h"
#include "decode/render_record.h"
#include "disc/archive_location.h"
#include "disc/container_writers.h"
#include "disc/image_writer.h"
#include "platform/failures.h"
#include "sample/sample_disc.h"
#include "support/disc_images.h"
#include "support/heap_counter.h"
#include "support/largest_record.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/turn_medians.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace quillmar {
namespace {

using testing::FrameForm;

// The forms, each with its target (0: measured only).
struct TForm {
  const char* Name;
  double Target;
};
const TForm kForms[] = {{"ALL.DAT", 0},          {"ISO", 1.1},           {"raw Mode 1", 1.1},
                        {"BIN/CUE Mode 2", 1.1}, {"Mode 2, 2336 bytes", 1.1}, {"Nero", 1.1},
                        {"Alcohol", 1.1},        {"CloneCD", 1.1},       {"cdrdao", 1.1},
                        {"2448-byte frames", 1.1}, {"CHD", 1.5},         {"gzip", 0}};
constexpr int kFormCount = static_cast<int>(sizeof kForms / sizeof kForms[0]);

bool HaveChdman() {
  return std::system("command -v chdman >/dev/null 2>&1") == 0;
}

// Writes the image of sectors iso in every form into dir with the name stem, and returns the path that
// --archive takes for each, by kForms (the first, the plain archive, is given).
std::vector<std::string> WriteForms(const testing::TTempDir& dir, const std::string& stem, const std::string& iso,
                                    const std::string& plain) {
  const auto path = [&](const std::string& name) { return (dir / (stem + name)).string(); };
  const std::int64_t sectors = static_cast<std::int64_t>(iso.size() / 2048);
  const std::string mode1 = testing::WrapSectors(iso, FrameForm::Mode1Raw);
  dir.Write(stem + ".iso", iso);
  dir.Write(stem + "-mode1.bin", mode1);
  dir.Write(stem + "-mode2.bin", MakeRawMode2Track(iso));
  dir.Write(stem + "-mode2.cue", MakeCueSheet(stem + "-mode2.bin"));
  dir.Write(stem + "-bare.bin", testing::WrapSectors(iso, FrameForm::Mode2Bare));
  dir.Write(stem + ".nrg", testing::MakeNrg({{mode1, 0x05, 2352, 150}}, true, true));
  dir.Write(stem + ".mds", testing::MakeMds({{0xAA, 2352, 0, 0, sectors, 1}}));
  dir.Write(stem + ".mdf", mode1);
  dir.Write(stem + "-clone.ccd", testing::MakeCcd({{1, 0, 1}}, {sectors}));
  dir.Write(stem + "-clone.img", mode1);
  dir.Write(stem + ".toc", "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"" + stem + "-mode1.bin\"\n");
  dir.Write(stem + "-2448.img", testing::MakeFrames(iso, testing::Frame::Mode1, 0, /*subchannel=*/true));
  dir.Write(stem + "-mode1.cue", "FILE \"" + stem + "-mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string cd = "cd '" + dir.Path().string() + "' && ";
  const bool chd = HaveChdman() && std::system((cd + "chdman createcd -f -i '" + stem + "-mode1.cue' -o '" + stem +
                                                ".chd' >/dev/null 2>&1").c_str()) == 0;
  const bool gz = std::system((cd + "gzip -c '" + stem + ".iso' > '" + stem + ".iso.gz'").c_str()) == 0;
  return {plain,
          path(".iso"),
          path("-mode1.bin"),
          path("-mode2.cue"),
          path("-bare.bin"),
          path(".nrg"),
          path(".mds"),
          path("-clone.ccd"),
          path(".toc"),
          path("-2448.img"),
          chd ? path(".chd") : std::string(),
          gz ? path(".iso.gz") : std::string()};
}

struct TFixtures {
  testing::TTempDir Dir;
  std::vector<ArchiveLocation> Largest;  // by kForms; an empty RealPath where a tool is missing
  std::vector<std::string> Sample;       // the sample disc's --archive for each form, by kForms
  ArchiveLocation SampleSmall, SampleLarge, SampleSmallChd, SampleLargeChd;
  std::vector<std::string> SampleRefs;

  TFixtures() {
    const std::vector<std::uint8_t> record = bench::LargestRecord();
    const std::string archive(record.begin(), record.end());
    const std::string plain = Dir.Write("ALL.DAT", archive).string();
    for (const std::string& form : WriteForms(Dir, "largest", MakeIsoImage({{"ALL.DAT", archive}}, "BENCH"), plain)) {
      Largest.push_back(form.empty() ? ArchiveLocation{} : ResolveArchive(form, {}));
    }

    const std::string folder = (Dir / "folder").string();
    WriteSampleDisc(folder);
    const std::string sample = testing::ReadFileBytes(Dir / "folder/ALL.DAT");
    Sample = WriteForms(Dir, "sample", MakeIsoImage({{"ALL.DAT", sample}}, "S"), folder);
    SampleSmall = ResolveArchive((Dir / "sample.iso").string(), {});
    SampleLarge = ResolveArchive(
        Dir.Write("large.iso",
                  MakeIsoImage({{"ALL.DAT", sample}, {"MOVIE.STR", std::string(256 << 20, 'm')}}, "L"))
            .string(),
        {});
    if (HaveChdman()) {
      // Both CHDs of the memory benchmark in one codec, so that they differ by their size alone.
      Dir.Write("large-mode1.bin", testing::WrapSectors(testing::ReadFileBytes(Dir / "large.iso"), FrameForm::Mode1Raw));
      Dir.Write("large.cue", "FILE \"large-mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
      const auto chdOf = [&](const std::string& cue, const std::string& chd) {
        const bool made = std::system(("cd '" + Dir.Path().string() + "' && chdman createcd -f -c cdzl -i " + cue +
                                       " -o " + chd + " >/dev/null 2>&1")
                                          .c_str()) == 0;
        return made ? ResolveArchive((Dir / chd).string(), {}) : ArchiveLocation{};
      };
      SampleSmallChd = chdOf("sample-mode1.cue", "small.chd");
      SampleLargeChd = chdOf("large.cue", "large.chd");
    }
    SectionTable table;
    LoadCatalog((Dir / "folder/Quillmar.dat").string(), table, [](const std::string&) {});
    for (int s = 1; s <= table.Count(); ++s) {
      for (int e = 0; e < static_cast<int>(table.Section(s).EntryNames.size()); ++e) {
        SampleRefs.emplace_back(table.EntryRef(s, e));
      }
    }
  }
};

const TFixtures& Fixtures() {
  static const TFixtures fixtures;
  return fixtures;
}

// RenderRecord of the largest record from a form and from ALL.DAT, in turns (a render takes a few
// milliseconds, and the machine's speed drifts from one form's runs to the next): the time is the form's, the
// counter the median of the turns' ratios.
void BM_RenderLargest(benchmark::State& state) {
  const ArchiveLocation& archive = Fixtures().Largest[static_cast<std::size_t>(state.range(0))];
  const ArchiveLocation& plainFile = Fixtures().Largest[0];
  state.SetLabel(kForms[state.range(0)].Name);
  if (archive.RealPath.empty()) {
    state.SkipWithError("the tool that writes this form is not installed");
    return;
  }
  TBitmap15 sheet, picture;
  const auto timed = [&](const ArchiveLocation& from) {
    const auto start = std::chrono::steady_clock::now();
    RenderRecord(from, 0, 0, sheet, picture);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> form, plain;
  try {
    for (auto _ : state) {
      plain.push_back(timed(plainFile));
      form.push_back(timed(archive));
      state.SetIterationTime(form.back());
    }
  } catch (const EFailure& failure) {
    state.SkipWithError(failure.what());
    return;
  }
  state.counters["ratio"] = bench::MedianRatio(form, plain);
}
BENCHMARK(BM_RenderLargest)
    ->DenseRange(1, kFormCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(21);

// The export of the sample from a form and from the extracted folder, in turns: the machine's speed drifts,
// and moves both alike within a turn. The counter is the median of the turns' ratios.
void BM_ExportSample(benchmark::State& state) {
  const TFixtures& fixtures = Fixtures();
  const std::string& archive = fixtures.Sample[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(kForms[state.range(0)].Name);
  if (archive.empty()) {
    state.SkipWithError("the tool that writes this form is not installed");
    return;
  }
  const auto command = [&](const std::string& from) {
    return "'" + std::string(QUILLMAR_CLI_PATH) + "' export --archive '" + from + "' --catalog '" +
           fixtures.Sample[0] + "/Quillmar.dat' --out '" + (fixtures.Dir / "out").string() + "' 2>/dev/null";
  };
  const std::string fromForm = command(archive), fromFolder = command(fixtures.Sample[0]);
  const auto timed = [&](const std::string& run) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(run.c_str()) != 0) state.SkipWithError("the export failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> form, folder;
  for (auto _ : state) {
    for (int turn = 0; turn < 11; ++turn) {
      folder.push_back(timed(fromFolder));
      form.push_back(timed(fromForm));
    }
  }
  state.counters["ratio"] = bench::MedianRatio(form, folder);
}
BENCHMARK(BM_ExportSample)->DenseRange(1, kFormCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every sample entry drawn as the window draws it; the peak of heap bytes is the counter.
void BM_MemorySample(benchmark::State& state) {
  const TFixtures& fixtures = Fixtures();
  const ArchiveLocation* archives[] = {&fixtures.SampleSmall, &fixtures.SampleLarge, &fixtures.SampleSmallChd,
                                       &fixtures.SampleLargeChd};
  const char* labels[] = {"ISO of the archive alone", "ISO with 256 MiB more", "CHD of the archive alone",
                          "CHD with 256 MiB more"};
  const ArchiveLocation& archive = *archives[state.range(0)];
  state.SetLabel(labels[state.range(0)]);
  if (archive.RealPath.empty()) {
    state.SkipWithError("chdman is not installed");
    return;
  }
  const auto drawAll = [&](const ArchiveLocation& from, std::size_t refs) {
    TBitmap15 sheet, picture;
    for (std::size_t i = 0; i < refs; ++i) {
      DrawEntryRef(fixtures.SampleRefs[i],
                   [&](std::int32_t offset, int slot) { RenderRecord(from, offset, slot, sheet, picture); });
    }
  };
  // The CHD opened last is kept for the opens that follow: the entries drawn from the other CHD first, so
  // that the first run opens this one, its map and hunk cache, which the later runs share. The highest of
  // the runs is the counter.
  if (state.range(0) >= 2) drawAll(*archives[state.range(0) == 2 ? 3 : 2], fixtures.SampleRefs.size());
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, bench::PeakHeapDuring([&] { drawAll(archive, fixtures.SampleRefs.size()); }));
  }
  state.counters["PeakBytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_MemorySample)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::TRatioReporter& reporter) {
  const auto& runs = reporter.Runs();
  const auto print = [](int form, double ratio) {
    if (kForms[form].Target > 0) {
      std::printf("  %-20s %.2f (target <= %.1f)\n", kForms[form].Name, ratio, kForms[form].Target);
    } else {
      std::printf("  %-20s %.2f\n", kForms[form].Name, ratio);
    }
  };
  std::printf("\nRenderRecord of the largest record from each form / from ALL.DAT, medians of 21 turns\n");
  for (int form = 1; form < kFormCount; ++form) {
    const auto run = runs.find("BM_RenderLargest/" + std::to_string(form));
    if (run != runs.end() && run->second.counters.count("ratio"))
      print(form, run->second.counters.at("ratio").value);
  }
  std::printf("\nexport of the sample from each form / from the extracted folder, medians of 11 turns\n");
  for (int form = 1; form < kFormCount; ++form) {
    const auto run = runs.find("BM_ExportSample/" + std::to_string(form));
    if (run != runs.end() && run->second.counters.count("ratio")) print(form, run->second.counters.at("ratio").value);
  }
  for (const char* form : {"ISO", "CHD"}) {
    const int first = form == std::string("ISO") ? 0 : 2;
    const auto small = runs.find("BM_MemorySample/" + std::to_string(first));
    const auto large = runs.find("BM_MemorySample/" + std::to_string(first + 1));
    if (small != runs.end() && large != runs.end()) {
      std::printf("peak heap, %s with 256 MiB more / of the archive alone: %.2f\n", form,
                  large->second.counters.at("PeakBytes").value / small->second.counters.at("PeakBytes").value);
    }
  }
}

}  // namespace
}  // namespace quillmar

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&quillmar::PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
