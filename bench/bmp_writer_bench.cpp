// WriteBmpFile of the largest picture against one plain write of as many bytes to the same folder.
// Neither flushes to the medium; both replace the file of the previous iteration. The ratio of the medians
// is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/bmp_writer.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"

namespace {

using quillmar::TBitmap15;

// 255 x 255 cells of 16 x 16 pixels at slot 1: two such pictures side by side.
constexpr int kWidth = 16 * 255 * 2;
constexpr int kHeight = 16 * 255;
constexpr std::size_t kHeaderSize = 54;

const TBitmap15& LargestPicture() {
  static const TBitmap15 picture = [] {
    TBitmap15 p(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        p.Row(y)[x] = static_cast<quillmar::Color15>((x * 7 + y * 13) & 0x7FFF);
    }
    return p;
  }();
  return picture;
}

const quillmar::testing::TTempDir& Folder() {
  static const quillmar::testing::TTempDir folder;
  return folder;
}

void BM_WriteBmpFile(benchmark::State& state) {
  const TBitmap15& picture = LargestPicture();
  const std::string path = (Folder() / "export.bmp").string();
  for (auto _ : state) quillmar::WriteBmpFile(picture, path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kHeaderSize + picture.BitsSize())));
}

void BM_PlainWrite(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(kHeaderSize + LargestPicture().BitsSize(), 0x5A);
  const std::string path = (Folder() / "plain.bmp").string();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::close(fd) != 0) {
      state.SkipWithError("plain write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_PlainWrite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_WriteBmpFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// After the usual table: the median time of WriteBmpFile as a multiple of the plain write's.
void PrintRatios(const quillmar::bench::TRatioReporter& reporter) {
  const auto plain = reporter.Time("BM_PlainWrite");
  const auto bmp = reporter.Time("BM_WriteBmpFile");
  if (plain && bmp && *plain > 0) {
    std::printf("WriteBmpFile / plain write (medians, %d x %d pixels): %.2f (target <= 1.2)\n", kWidth,
                kHeight, *bmp / *plain);
  }
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
