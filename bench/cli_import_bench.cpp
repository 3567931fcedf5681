// quillmar-cli import of an unchanged export of 1,000 typical pictures (20 x 16 cells) against the export
// itself, and one changed picture applied to archives of 1 MB and 500 MB against a copy of the 500 MB
// archive: the journal writes only the changed bytes, so the large archive costs what the small one does.
// The ratios of the medians are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/record_encoder.h"
#include "export/bmp_writer.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/typical_disc.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = quillmar::bench::kTypicalPictures;
constexpr int kCells = quillmar::bench::kTypicalCells;
constexpr int kRows = quillmar::bench::kTypicalRows;

std::string Program() {
  // QUILLMAR_CLI in the environment runs another build of the program.
  return std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
}

bool Run(const std::string& args) {
  return std::system(("'" + Program() + "' " + args + " 2>/dev/null").c_str()) == 0;
}

struct TBenchDisc {
  quillmar::testing::TTempDir Dir;
  fs::path Archive;
  fs::path Catalog;
  fs::path Exported;

  TBenchDisc() {
    const quillmar::bench::TTypicalDisc disc = quillmar::bench::WriteTypicalDisc(Dir);
    Archive = disc.Archive;
    Catalog = disc.Catalog;
    Exported = Dir / "exported";
    if (!Export(Exported)) throw std::runtime_error("the export failed");
  }
  bool Export(const fs::path& out) const {
    return Run("export --archive '" + Archive.string() + "' --catalog '" + Catalog.string() + "' --out '" +
               out.string() + "'");
  }
};

const TBenchDisc& Disc() {
  static const TBenchDisc disc;
  return disc;
}

template <typename Step>
void Time(benchmark::State& state, const Step& step) {
  for (auto _ : state) {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    if (!step()) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_Export(benchmark::State& state) {
  const fs::path out = Disc().Dir / "out";
  Time(state, [&] {
    fs::remove_all(out);
    return Disc().Export(out);
  });
  fs::remove_all(out);
}

void BM_ImportUnchanged(benchmark::State& state) {
  Time(state, [] {
    return Run("import --archive '" + Disc().Archive.string() + "' --catalog '" + Disc().Catalog.string() +
               "' --from '" + Disc().Exported.string() + "'");
  });
}

// An archive of megabytes MB whose first record is a typical picture, and that picture with one tile changed
// twice over, so that every run changes the archive.
struct TLargeArchive {
  quillmar::testing::TTempDir Dir;
  fs::path Archive;
  fs::path Edits[2];

  explicit TLargeArchive(std::size_t megabytes) {
    std::vector<std::uint8_t> bytes =
        quillmar::EncodeRecord(quillmar::bench::TypicalPicture(1, kCells, kRows));
    bytes.resize(megabytes << 20, 0x33);  // real bytes, not a hole, so a copy would have to move them
    Archive = Dir.Write("ALL.DAT", bytes);
    for (int i = 0; i < 2; ++i) {
      quillmar::TBitmap15 picture = quillmar::bench::TypicalPicture(1, kCells, kRows);
      picture.Fill(0, 0, 4, 4, static_cast<quillmar::Color15>(i == 0 ? 0x7FFF : 0x001F));
      Edits[i] = Dir / ("edit" + std::to_string(i) + ".bmp");
      quillmar::WriteBmpFile(picture, Edits[i].string());
    }
  }
};

void BM_ImportOneChange(benchmark::State& state) {
  static TLargeArchive small(1);
  static TLargeArchive large(500);
  TLargeArchive& archive = state.range(0) == 1 ? small : large;
  int next = 0;
  Time(state, [&] {
    return Run("import --archive '" + archive.Archive.string() + "' --ref 0 '" +
               archive.Edits[next++ % 2].string() + "'");
  });
}

void BM_CopyLargeArchive(benchmark::State& state) {
  static TLargeArchive large(500);
  const fs::path copy = large.Dir / "copy.dat";
  Time(state, [&] {
    return std::system(("cp '" + large.Archive.string() + "' '" + copy.string() + "' && sync -f '" +
                        copy.string() + "'")
                           .c_str()) == 0;
  });
  fs::remove(copy);
}

void Configure(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Repetitions(5)
      ->ReportAggregatesOnly()
      ->Iterations(1);
}

BENCHMARK(BM_Export)->Apply(Configure);
BENCHMARK(BM_ImportUnchanged)->Apply(Configure);
BENCHMARK(BM_ImportOneChange)->ArgName("MB")->Arg(1)->Arg(500)->Apply(Configure);
BENCHMARK(BM_CopyLargeArchive)->Apply(Configure);

void PrintRatios(const quillmar::bench::TRatioReporter& reporter) {
  const auto median = [&reporter](const std::string& name) { return reporter.Time(name).value_or(0.0); };
  const double exportTime = median("BM_Export");
  const double import = median("BM_ImportUnchanged");
  const double small = median("BM_ImportOneChange/MB:1");
  const double large = median("BM_ImportOneChange/MB:500");
  const double copy = median("BM_CopyLargeArchive");
  std::printf("\n%d pictures of %d x %d pixels (medians)\n", kPictures, 16 * kCells, 16 * kRows);
  if (exportTime > 0)
    std::printf("import of the unchanged export / export: %6.2f   target <= 1.5\n", import / exportTime);
  if (small > 0 && copy > 0) {
    std::printf("one change, 500 MB / 1 MB archive:      %6.2f   (close to 1: nothing is copied)\n",
                large / small);
    std::printf("one change, 500 MB archive / cp of it:  %6.3f\n", large / copy);
  }
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
