// Reading the archive from inside disc images against reading the extracted ALL.DAT:
//   render: RenderRecord of the largest record from each image form over the same from the plain file
//     (target <= 1.1);
//   export: quillmar-cli export of the sample catalogue from its BIN/CUE pair over the same from the
//     extracted folder (target <= 1.2);
//   memory: peak heap of drawing every sample entry from an image that also holds 256 MiB of other files,
//     over the same from an image without them (the image is read as a stream: 1.00).
// The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/catalog_loader.h"
#include "catalog/entry_ref.h"
#include "decode/render_record.h"
#include "disc/archive_location.h"
#include "disc/image_writer.h"
#include "sample/sample_disc.h"
#include "support/disc_images.h"
#include "support/heap_counter.h"
#include "support/largest_record.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace quillmar {
namespace {

using testing::FrameForm;

const char* const kForms[] = {"ALL.DAT", "ISO", "raw Mode 1", "BIN/CUE Mode 2", "Mode 2, 2336 bytes"};

struct TFixtures {
  testing::TTempDir Dir;
  std::vector<ArchiveLocation> Largest;  // by kForms
  std::string SampleFolder, SampleCue;
  ArchiveLocation SampleSmall, SampleLarge;
  std::vector<std::string> SampleRefs;

  TFixtures() {
    const std::vector<std::uint8_t> record = bench::LargestRecord();
    const std::string archive(record.begin(), record.end());
    const std::string iso = MakeIsoImage({{"ALL.DAT", archive}}, "BENCH");
    const std::string plain = Dir.Write("ALL.DAT", archive).string();
    const std::string isoPath = Dir.Write("largest.iso", iso).string();
    const std::string mode1 = Dir.Write("mode1.bin", testing::WrapSectors(iso, FrameForm::Mode1Raw)).string();
    Dir.Write("largest.bin", MakeRawMode2Track(iso));
    const std::string cue = Dir.Write("largest.cue", MakeCueSheet("largest.bin")).string();
    const std::string bare = Dir.Write("bare.bin", testing::WrapSectors(iso, FrameForm::Mode2Bare)).string();
    Largest = {{plain, plain, ArchiveForm::File, std::nullopt},
               LocateArchiveAt(isoPath),
               LocateArchiveAt(mode1),
               LocateArchiveAt(cue),
               LocateArchiveAt(bare)};

    SampleFolder = (Dir / "folder").string();
    WriteSampleDisc(SampleFolder);
    SampleCue = WriteSampleDisc((Dir / "bincue").string(), SampleDiscForm::BinCue)[1];
    const std::string sample = testing::ReadFileBytes(Dir / "folder/ALL.DAT");
    SampleSmall = LocateArchiveAt(Dir.Write("small.iso", MakeIsoImage({{"ALL.DAT", sample}}, "S")).string());
    SampleLarge = LocateArchiveAt(
        Dir.Write("large.iso",
                  MakeIsoImage({{"ALL.DAT", sample}, {"MOVIE.STR", std::string(256 << 20, 'm')}}, "L"))
            .string());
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

void BM_RenderLargest(benchmark::State& state) {
  const ArchiveLocation& archive = Fixtures().Largest[static_cast<std::size_t>(state.range(0))];
  TBitmap15 sheet, picture;
  for (auto _ : state) RenderRecord(archive, 0, 0, sheet, picture);
  state.SetLabel(kForms[state.range(0)]);
}
BENCHMARK(BM_RenderLargest)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_ExportSample(benchmark::State& state) {
  const TFixtures& fixtures = Fixtures();
  const std::string archive = state.range(0) == 0 ? fixtures.SampleFolder : fixtures.SampleCue;
  const std::string out = (fixtures.Dir / "out").string();
  const std::string command = "'" + std::string(QUILLMAR_CLI_PATH) + "' export --archive '" + archive +
                              "' --catalog '" + fixtures.SampleFolder + "/Quillmar.dat' --out '" + out +
                              "' 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("the export failed");
  }
  state.SetLabel(state.range(0) == 0 ? "folder" : "BIN/CUE");
}
BENCHMARK(BM_ExportSample)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Every sample entry drawn as the window draws it; the peak of heap bytes is the counter.
void BM_MemorySample(benchmark::State& state) {
  const TFixtures& fixtures = Fixtures();
  const ArchiveLocation& archive = state.range(0) == 0 ? fixtures.SampleSmall : fixtures.SampleLarge;
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = bench::PeakHeapDuring([&] {
      TBitmap15 sheet, picture;
      for (const std::string& ref : fixtures.SampleRefs) {
        DrawEntryRef(
            ref, [&](std::int32_t offset, int slot) { RenderRecord(archive, offset, slot, sheet, picture); });
      }
    });
  }
  state.counters["PeakBytes"] = static_cast<double>(peak);
  state.SetLabel(state.range(0) == 0 ? "image of the archive alone" : "image with 256 MiB more");
}
BENCHMARK(BM_MemorySample)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::TRatioReporter& reporter) {
  std::printf("\nRenderRecord of the largest record from an image / from ALL.DAT (target <= 1.1)\n");
  const auto plain = reporter.Time("BM_RenderLargest/0");
  for (int form = 1; form <= 4; ++form) {
    const auto t = reporter.Time("BM_RenderLargest/" + std::to_string(form));
    if (t && plain) std::printf("  %-20s %.2f\n", kForms[form], *t / *plain);
  }
  const auto folder = reporter.Time("BM_ExportSample/0"), bincue = reporter.Time("BM_ExportSample/1");
  if (folder && bincue)
    std::printf("export of the sample from BIN/CUE / from the folder (target <= 1.2): %.2f\n",
                *bincue / *folder);
  const auto& runs = reporter.Runs();
  const auto small = runs.find("BM_MemorySample/0"), large = runs.find("BM_MemorySample/1");
  if (small != runs.end() && large != runs.end()) {
    std::printf("peak heap, image with 256 MiB more / image of the archive alone: %.2f\n",
                large->second.counters.at("PeakBytes").value / small->second.counters.at("PeakBytes").value);
  }
}

}  // namespace
}  // namespace quillmar

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&quillmar::PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
