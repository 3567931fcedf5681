// Decoding and composing records against loading the same picture from a BMP file with QImage, and the
// memory that decoding the largest record holds.
//
// The figures that matter are ratios within one run; they are printed after the table:
//   typical / largest slot 0 / largest slot 1: RenderRecord time over QImage load time of the same picture.
//   memory: peak of heap bytes live during RenderRecord over the bytes the result needs.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decode/record_encoder.h"
#include "decode/render_record.h"
#include "decode/tile_sheet.h"
#include "support/heap_counter.h"
#include "support/largest_record.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

constexpr const char* kArchiveText = "q:\\ALL.DAT";

// A BMP file of the picture as the export writes one: 54 header bytes, 16 bits per pixel, rows bottom-up.
void WriteBmp(const TBitmap15& picture, const std::string& path) {
  std::vector<std::uint8_t> header(54, 0);
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, static_cast<std::uint32_t>(54 + picture.BitsSize()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(picture.Width()));
  put32(22, static_cast<std::uint32_t>(picture.Height()));
  header[26] = 1;
  header[28] = 16;
  put32(34, static_cast<std::uint32_t>(picture.BitsSize()));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), 54);
  out.write(reinterpret_cast<const char*>(picture.Bits()), static_cast<std::streamsize>(picture.BitsSize()));
}

// A typical picture: 20 x 16 cells, a third of them black, the others of 16 colours each.
std::vector<std::uint8_t> TypicalRecord() {
  TBitmap15 picture(320, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int cx = x / 16, cy = y / 16;
      picture.Row(y)[x] =
          (cx * 5 + cy) % 3 == 0
              ? 0
              : static_cast<Color15>(((cx * 9 + cy) & 31) << 10 | ((x * 3 + y) & 15) << 5 | cy);
    }
  }
  return EncodeRecord(picture);
}

// The archives, the pictures they decode to, and those pictures as BMP files, made once.
struct TFixtures {
  testing::TTempDir Dir;
  std::vector<std::uint8_t> TypicalBytes = TypicalRecord();  // the typical record alone
  std::string Typical, Largest;  // archives
  std::string TypicalBmp, LargestBmp, PairBmp;
  TBitmap15 LargestSheet, LargestPicture;  // the state after the slot-0 call of a pair

  TFixtures() {
    Typical = Dir.Write("typical.dat", TypicalBytes).string();
    Largest = Dir.Write("largest.dat", bench::LargestRecord()).string();
    TBitmap15 sheet, picture;
    RenderRecord(Typical, kArchiveText, 0, 0, sheet, picture);
    TypicalBmp = (Dir / "typical.bmp").string();
    WriteBmp(picture, TypicalBmp);
    RenderRecord(Largest, kArchiveText, 0, 0, LargestSheet, LargestPicture);
    LargestBmp = (Dir / "largest.bmp").string();
    WriteBmp(LargestPicture, LargestBmp);
    TBitmap15 pairSheet = LargestSheet, pair = LargestPicture;
    RenderRecord(Largest, kArchiveText, 0, 1, pairSheet, pair);
    PairBmp = (Dir / "pair.bmp").string();
    WriteBmp(pair, PairBmp);
    CheckQImageReads(pair, PairBmp);
  }

  // The comparison only means something if QImage reads the file as the same picture.
  static void CheckQImageReads(const TBitmap15& picture, const std::string& path) {
    const QImage image(QString::fromStdString(path), "BMP");
    bool same = image.width() == picture.Width() && image.height() == picture.Height();
    for (int y = 0; same && y < picture.Height(); y += 97) {
      for (int x = 0; same && x < picture.Width(); x += 89) {
        const Color15 c = picture.Row(y)[x];
        const QRgb rgb = image.pixel(x, y);
        same = qRed(rgb) >> 3 == ((c >> 10) & 31) && qGreen(rgb) >> 3 == ((c >> 5) & 31) &&
               qBlue(rgb) >> 3 == (c & 31);
      }
    }
    if (!same) {
      std::fprintf(stderr, "QImage does not read %s as the decoded picture\n", path.c_str());
      std::abort();
    }
  }
};

TFixtures& Fixtures() {
  static TFixtures fixtures;
  return fixtures;
}

void BM_DecodeTypical(benchmark::State& state) {
  const std::string& archive = Fixtures().Typical;
  for (auto _ : state) {
    TBitmap15 sheet, picture;
    RenderRecord(archive, kArchiveText, 0, 0, sheet, picture);
    benchmark::DoNotOptimize(picture.Bits());
  }
}
BENCHMARK(BM_DecodeTypical)->Unit(benchmark::kMicrosecond);

void BM_QImageTypical(benchmark::State& state) {
  const QString path = QString::fromStdString(Fixtures().TypicalBmp);
  for (auto _ : state) {
    QImage image(path, "BMP");
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_QImageTypical)->Unit(benchmark::kMicrosecond);

// The typical record's bytes in memory drawn with its sheet, as the window draws, and without it, as the
// export, the gallery's pictures and import's proof draw: what the sheet costs apart from the reads.
void BM_TypicalInMemoryWithSheet(benchmark::State& state) {
  const std::vector<std::uint8_t>& record = Fixtures().TypicalBytes;
  for (auto _ : state) {
    TBitmap15 sheet, picture;
    RenderRecordFromMemory(record.data(), record.size(), 0, sheet, picture);
    benchmark::DoNotOptimize(picture.Bits());
  }
}
BENCHMARK(BM_TypicalInMemoryWithSheet)->Unit(benchmark::kMicrosecond);

void BM_TypicalInMemoryWithoutSheet(benchmark::State& state) {
  const std::vector<std::uint8_t>& record = Fixtures().TypicalBytes;
  for (auto _ : state) {
    TBitmap15 picture;
    RenderPictureFromMemory(record.data(), record.size(), 0, picture);
    benchmark::DoNotOptimize(picture.Bits());
  }
}
BENCHMARK(BM_TypicalInMemoryWithoutSheet)->Unit(benchmark::kMicrosecond);

// A single picture of the largest record, into bitmaps that hold nothing yet.
void BM_DecodeLargestSlot0(benchmark::State& state) {
  const std::string& archive = Fixtures().Largest;
  for (auto _ : state) {
    TBitmap15 sheet, picture;
    RenderRecord(archive, kArchiveText, 0, 0, sheet, picture);
    benchmark::DoNotOptimize(picture.Bits());
  }
}
BENCHMARK(BM_DecodeLargestSlot0)->Unit(benchmark::kMillisecond);

void BM_QImageLargest(benchmark::State& state) {
  const QString path = QString::fromStdString(Fixtures().LargestBmp);
  for (auto _ : state) {
    QImage image(path, "BMP");
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_QImageLargest)->Unit(benchmark::kMillisecond);

// The second call of a pair of largest records: the picture doubles in width, keeping its left half.
void BM_DecodeLargestSlot1(benchmark::State& state) {
  const TFixtures& fixtures = Fixtures();
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap15 sheet = fixtures.LargestSheet, picture = fixtures.LargestPicture;
    state.ResumeTiming();
    RenderRecord(fixtures.Largest, kArchiveText, 0, 1, sheet, picture);
    benchmark::DoNotOptimize(picture.Bits());
    state.PauseTiming();
    sheet = TBitmap15();
    picture = TBitmap15();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DecodeLargestSlot1)->Unit(benchmark::kMillisecond);

void BM_QImageLargestPair(benchmark::State& state) {
  const QString path = QString::fromStdString(Fixtures().PairBmp);
  for (auto _ : state) {
    QImage image(path, "BMP");
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_QImageLargestPair)->Unit(benchmark::kMillisecond);

// Heap bytes held while the largest record is decoded, over what the result itself needs: the two bitmaps
// and the map store (the palette store and the buffer of a band of sheet rows are fixed stores on the
// stack). For slot 1 the earlier picture is also live while its left half is carried into the wider one.
void BM_MemoryLargest(benchmark::State& state) {
  const int slot = static_cast<int>(state.range(0));
  const TFixtures& fixtures = Fixtures();
  double peak = 0, expected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap15 sheet, picture;
    if (slot == 1) {
      sheet = fixtures.LargestSheet;
      picture = fixtures.LargestPicture;
    }
    const std::size_t earlierPicture = picture.BitsSize();
    const std::size_t earlierSheet = sheet.BitsSize();
    const std::size_t peakAbove = bench::PeakHeapDuring([&] {
      state.ResumeTiming();
      RenderRecord(fixtures.Largest, kArchiveText, 0, slot, sheet, picture);
      state.PauseTiming();
    });
    const std::size_t mapStore = 2 * 255 * 255;
    peak = static_cast<double>(peakAbove + earlierPicture + earlierSheet);
    expected = static_cast<double>(sheet.BitsSize() + picture.BitsSize() + mapStore + earlierPicture);
    state.ResumeTiming();
  }
  state.counters["PeakBytes"] = peak;
  state.counters["ExpectedBytes"] = expected;
  state.counters["PeakOverExpected"] = peak / expected;
  state.counters["StackStoreBytes"] = static_cast<double>(sizeof(TPaletteStore) + 16 * 128);
}
BENCHMARK(BM_MemoryLargest)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// After the table: each decode's time as a ratio to QImage's load of the same picture, and each memory run's
// peak over what its result needs.
void PrintRatios(const bench::TRatioReporter& reporter) {
  const char* pairs[][3] = {{"typical 20 x 16 cells", "BM_DecodeTypical", "BM_QImageTypical"},
                            {"largest, slot 0", "BM_DecodeLargestSlot0", "BM_QImageLargest"},
                            {"largest, slot 1", "BM_DecodeLargestSlot1", "BM_QImageLargestPair"}};
  std::printf("\nRenderRecord / QImage load of the same BMP (target for the largest: <= 1.0)\n");
  for (const auto& p : pairs) {
    const auto a = reporter.Time(p[1]), b = reporter.Time(p[2]);
    if (a && b) std::printf("  %-24s %.2f\n", p[0], *a / *b);
  }
  const auto without = reporter.Time("BM_TypicalInMemoryWithoutSheet");
  const auto with = reporter.Time("BM_TypicalInMemoryWithSheet");
  const auto qimage = reporter.Time("BM_QImageTypical");
  if (without && with && qimage) {
    std::printf("typical, in memory, without the sheet: %.2f of with it, %.2f of QImage's load\n",
                *without / *with, *without / *qimage);
  }
  for (const auto& [name, run] : reporter.Runs()) {
    const auto ratio = run.counters.find("PeakOverExpected");
    if (ratio != run.counters.end())
      std::printf("  memory %-17s %.3f of expected\n", run.benchmark_name().c_str(), ratio->second.value);
  }
}

}  // namespace
}  // namespace quillmar

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&quillmar::PrintRatios);
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
