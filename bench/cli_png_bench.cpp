// What PNG costs where users feel it, and what the export's report costs, each as a ratio within one turn:
//   export --format png of 1,000 typical pictures (20 x 16 cells) against the same export as BMP;
//   render of the largest record as PNG against ImageMagick's convert of its BMP to PNG;
//   export of 10,000 entries as BMP with stderr to a pipe that is read, against stderr to /dev/null.
// The commands run one after the other in each turn (on a shared machine the speed drifts over a run, and
// blocks of one command each would take that drift as a difference); the medians of the ratios and the sizes
// of the files are printed at the end. Every export writes into a fresh folder, removed outside the timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/largest_record.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/turn_medians.h"
#include "support/typical_disc.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace {

namespace fs = std::filesystem;
using quillmar::bench::Median;
using quillmar::bench::MedianRatio;

constexpr int kReportEntries = 10000;

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::string Program() {
  // QUILLMAR_CLI in the environment runs another build of the program.
  const char* program = std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
  return "'" + std::string(program) + "'";
}

struct TBenchDisc {
  quillmar::testing::TTempDir Dir;
  fs::path Archive;
  fs::path Catalog;      // the 1,000 typical pictures
  fs::path ManyEntries;  // 10,000 entries naming them again
  fs::path Largest;      // an archive of the largest record alone, at offset 0
  fs::path LargestBmp;   // its picture as BMP, what convert reads

  TBenchDisc() {
    // The same archive twice; the first catalogue is moved aside before the second is written.
    const quillmar::bench::TTypicalDisc many = quillmar::bench::WriteTypicalDisc(Dir, kReportEntries);
    ManyEntries = Dir / "many.dat";
    fs::rename(many.Catalog, ManyEntries);
    const quillmar::bench::TTypicalDisc disc = quillmar::bench::WriteTypicalDisc(Dir);
    Archive = disc.Archive;
    Catalog = disc.Catalog;
    const std::vector<std::uint8_t> largest = quillmar::bench::LargestRecord();
    Largest = Dir.Write("largest.dat", largest);
    LargestBmp = Dir / "largest.bmp";
    if (std::system((Program() + " render --archive " + Quoted(Largest) + " --ref 0 -o " + Quoted(LargestBmp))
                        .c_str()) != 0) {
      throw std::runtime_error("the largest record could not be rendered");
    }
  }

  std::string Export(const fs::path& catalog, const fs::path& out, const char* format) const {
    return Program() + " export --archive " + Quoted(Archive) + " --catalog " + Quoted(catalog) + " --out " +
           Quoted(out) + " --format " + format;
  }
};

const TBenchDisc& Disc() {
  static const TBenchDisc disc;
  return disc;
}

// Seconds that command took after out was emptied and its file system flushed (that one alone: the machine
// may be shared), or a negative number when it failed.
double TimeCommand(const std::string& command, const fs::path& out) {
  fs::remove_all(out);
  const int folder = ::open(out.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::syncfs(folder);
    ::close(folder);
  }
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uintmax_t FolderBytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
  return bytes;
}

struct TFigures {
  double PngOverBmp = 0;
  double RenderOverConvert = 0;
  double PipeOverNull = 0;
  double BmpSeconds = 0, PngSeconds = 0, RenderSeconds = 0, ConvertSeconds = 0;
  std::uintmax_t BmpBytes = 0, PngBytes = 0, RenderBytes = 0, ConvertBytes = 0;
};
TFigures gFigures;

void BM_PngAndReportInTurns(benchmark::State& state) {
  const TBenchDisc& disc = Disc();
  const fs::path out = disc.Dir / "out";
  const fs::path bmpOut = disc.Dir / "bmp";
  const fs::path pngOut = disc.Dir / "png";
  const fs::path rendered = disc.Dir / "rendered.png";
  const fs::path converted = disc.Dir / "converted.png";
  const std::string bmp = disc.Export(disc.Catalog, bmpOut, "bmp") + " 2>/dev/null";
  const std::string png = disc.Export(disc.Catalog, pngOut, "png") + " 2>/dev/null";
  const std::string render =
      Program() + " render --archive " + Quoted(disc.Largest) + " --ref 0 -o " + Quoted(rendered);
  const std::string convert = "convert " + Quoted(disc.LargestBmp) + " " + Quoted(converted);
  // The report read from a pipe, as a log collector or `| tee` reads it, against no report; both through
  // the same shell, so that only the pipe and its reader differ.
  const std::string toNull = "bash -c \"" + disc.Export(disc.ManyEntries, out, "bmp") + " 2>/dev/null\"";
  const std::string toPipe = "bash -c \"set -o pipefail; " + disc.Export(disc.ManyEntries, out, "bmp") +
                             " 2>&1 | cat >/dev/null\"";
  std::vector<double> bmpTimes, pngTimes, renderTimes, convertTimes, nullTimes, pipeTimes;
  for (auto _ : state) {
    bmpTimes.push_back(TimeCommand(bmp, bmpOut));
    pngTimes.push_back(TimeCommand(png, pngOut));
    renderTimes.push_back(TimeCommand(render, rendered));
    convertTimes.push_back(TimeCommand(convert, converted));
    // The two reports' exports swap places from turn to turn, so that neither always runs after the other.
    if (nullTimes.size() % 2 == 0) {
      nullTimes.push_back(TimeCommand(toNull, out));
      pipeTimes.push_back(TimeCommand(toPipe, out));
    } else {
      pipeTimes.push_back(TimeCommand(toPipe, out));
      nullTimes.push_back(TimeCommand(toNull, out));
    }
    const struct {
      const char* Name;
      const std::vector<double>& Times;
    } runs[] = {
        {"export as BMP", bmpTimes}, {"export as PNG", pngTimes},        {"render", renderTimes},
        {"convert", convertTimes},   {"export to /dev/null", nullTimes}, {"export to a pipe", pipeTimes}};
    for (const auto& run : runs) {
      if (run.Times.back() <= 0) {
        state.SkipWithError((std::string(run.Name) + " failed").c_str());
        return;
      }
    }
    state.SetIterationTime(pngTimes.back());
  }
  gFigures.PngOverBmp = MedianRatio(pngTimes, bmpTimes);
  gFigures.RenderOverConvert = MedianRatio(renderTimes, convertTimes);
  gFigures.PipeOverNull = MedianRatio(pipeTimes, nullTimes);
  gFigures.BmpSeconds = Median(bmpTimes);
  gFigures.PngSeconds = Median(pngTimes);
  gFigures.RenderSeconds = Median(renderTimes);
  gFigures.ConvertSeconds = Median(convertTimes);
  gFigures.BmpBytes = FolderBytes(bmpOut);
  gFigures.PngBytes = FolderBytes(pngOut);
  gFigures.RenderBytes = fs::file_size(rendered);
  gFigures.ConvertBytes = fs::file_size(converted);
  state.counters["png_over_bmp"] = gFigures.PngOverBmp;
  state.counters["render_over_convert"] = gFigures.RenderOverConvert;
  state.counters["pipe_over_null"] = gFigures.PipeOverNull;
}

BENCHMARK(BM_PngAndReportInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(11);

void PrintRatios(const quillmar::bench::TRatioReporter&) {
  const TFigures& f = gFigures;
  if (f.PngOverBmp <= 0) return;
  std::printf("\nmedians of the ratios of 11 turns, %d processors\n", quillmar::bench::UsableProcessors());
  std::printf(
      "export --format png / bmp of %d typical pictures: %5.2f  (%.3f s / %.3f s; %.2f MB / %.2f MB)"
      "   target <= 3\n",
      quillmar::bench::kTypicalPictures, f.PngOverBmp, f.PngSeconds, f.BmpSeconds, f.PngBytes / 1e6,
      f.BmpBytes / 1e6);
  std::printf(
      "render of the largest record as PNG / convert of its BMP: %5.2f  (%.3f s / %.3f s; %.0f KB / "
      "%.0f KB)   target <= 0.25\n",
      f.RenderOverConvert, f.RenderSeconds, f.ConvertSeconds, f.RenderBytes / 1e3, f.ConvertBytes / 1e3);
  std::printf("export of %d entries, stderr to a pipe that is read / to /dev/null: %5.3f   target <= 1.03\n",
              kReportEntries, f.PipeOverNull);
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
