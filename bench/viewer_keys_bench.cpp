// The Down key in the viewer's entry list, timed from the key press until the picture pane has painted the
// entry, on the real window: over a disc of pairs of the largest record (8160 x 4080 pixels) and over a disc
// of typical pictures (320 x 256). Run it offscreen, or under Xvfb (xvfb-run) for the X platform.
//
// The time of a press is compared, within each turn, with copying the shown picture's bytes once (memcpy
// between two buffers that are already in memory) and with the pane repainting the picture it holds
// (QImage painting the same picture), so that the ratios hold on a busy or a slower machine; the figures
// are the medians over the turns:
//   pair / typical / typical from an ISO image: median ms of a press, median of the turns' ratios to the
//   copy and to the repaint, minor page faults per press; targets 33 ms for the pair, so that a held key
//   keeps up, and 8 ms for a typical picture.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decode/archive_builder.h"
#include "disc/drive_table.h"
#include "disc/image_writer.h"
#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "support/largest_record.h"
#include "support/temp_dir.h"
#include "support/turn_medians.h"
#include "support/typical_disc.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTurns = 15;
constexpr int kPressesPerTurn = 8;

// A folder substituted as drive q: (through a dosdevices folder of the benchmark's own, with an empty
// mount table), whose root holds ALL.DAT and the catalogue.
struct TDisc {
  testing::TTempDir Disc;  // the drive's root
  testing::TTempDir Config;
  const fs::path& Root() const { return Disc.Path(); }
  DriveTableSources Sources() const {
    DriveTableSources sources;
    sources.MountInfoPath = (Config / "mountinfo").string();
    sources.DosDevicesDir = (Config / "dosdevices").string();
    sources.ByLabelDir = (Config / "by-label").string();
    if (Image) sources.GivenLocation = (Config / "disc.iso").string();
    return sources;
  }
  // The drive is the folder, or the ISO image of its ALL.DAT, written beside it and given to the viewer
  // as on its command line.
  bool Image = false;
  explicit TDisc(bool image = false) : Image(image) {
    fs::create_directories(Config / "dosdevices");
    Config.Write("mountinfo", std::string());
    if (!image) fs::create_symlink(Root(), Config / "dosdevices" / "q:");
  }
  void WriteImage() const {
    Config.Write("disc.iso", MakeIsoImage({{"ALL.DAT", testing::ReadFileBytes(Root() / "ALL.DAT")}}, "DISC"));
  }
};

// Two largest records (the second a byte apart from the first, so that the halves differ) and entries that
// pair them one way and the other.
void WriteLargestPairs(const TDisc& disc, int entries) {
  std::vector<std::uint8_t> second = bench::LargestRecord();
  second[16] ^= 0x11;
  const TArchiveImage image = BuildArchive({bench::LargestRecord(), second}, 2048);
  std::string catalog = "[Pairs]\r\n";
  for (int i = 0; i < entries; ++i) {
    const int a = image.Offsets[static_cast<std::size_t>(i % 2)];
    const int b = image.Offsets[static_cast<std::size_t>(1 - i % 2)];
    catalog += std::to_string(a) + "&" + std::to_string(b) + " Pair " + std::to_string(i) + "\r\n";
  }
  disc.Disc.Write("ALL.DAT", image.Bytes);
  disc.Disc.Write("Quillmar.dat", catalog);
}

// Tells when the pane has received a paint event since it was last reset.
class TPaintWatch : public QObject {
 public:
  bool Painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) Painted = true;
    return false;
  }
};

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct TFigures {
  double Ms = 0;
  double Ratio = 0;         // to the copy of the picture's bytes
  double RepaintRatio = 0;  // to the pane's repaint of the same picture
  double FaultsPerPress = 0;
  int Width = 0, Height = 0;
};

// Starts the window on the disc and presses Down through its entry list in turns; each turn also times
// the copy of the shown picture's bytes.
TFigures Measure(const TDisc& disc) {
  const fs::path saved = fs::current_path();
  fs::current_path(disc.Root());  // the catalogue is read from the current folder
  auto form = std::make_unique<TMainForm>(disc.Sources());
  bool started = false;
  form->OnStartUpDone = [&started] { started = true; };
  form->show();
  if (!QTest::qWaitFor([&started] { return started; }, 10000)) {
    std::fprintf(stderr, "the window did not start\n");
    std::exit(1);
  }
  form->OnStartUpDone = nullptr;
  fs::current_path(saved);
  TPaintWatch watch;
  form->Image2->installEventFilter(&watch);
  TListBox* list = form->ListBox1;
  if (!list->isEnabled() || list->count() < 2) {
    std::fprintf(stderr, "the entry list is not ready: %s, %d entries\n",
                 list->isEnabled() ? "enabled" : "disabled", list->count());
    std::exit(1);
  }
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Home);
  QTest::qWait(50);

  std::vector<double> pressTurns, copyTurns, repaintTurns;
  long faults = 0;
  int presses = 0;
  std::vector<std::uint8_t> from, to;
  for (int turn = 0; turn < kTurns; ++turn) {
    std::vector<double> pressTimes, copyTimes;
    for (int p = 0; p < kPressesPerTurn; ++p) {
      if (list->currentRow() + 1 >= list->count()) {
        QTest::keyClick(list, Qt::Key_Home);
        QTest::qWait(20);
      }
      watch.Painted = false;
      const long faultsBefore = MinorFaults();
      const Clock::time_point start = Clock::now();
      QTest::keyClick(list, Qt::Key_Down);
      while (!watch.Painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (Clock::now() - start > std::chrono::seconds(10)) {
          std::fprintf(stderr, "the pane was not painted within 10 s of the key\n");
          std::exit(1);
        }
      }
      const Clock::time_point end = Clock::now();
      faults += MinorFaults() - faultsBefore;
      ++presses;
      pressTimes.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    const TBitmap15& shown = form->Image2->Bitmap();
    from.assign(shown.Bits(), shown.Bits() + shown.BitsSize());
    to.assign(from.size(), 1);
    for (int p = 0; p < kPressesPerTurn; ++p) {
      const Clock::time_point start = Clock::now();
      std::memcpy(to.data(), from.data(), from.size());
      const Clock::time_point end = Clock::now();
      if (to[to.size() / 2] != from[from.size() / 2]) std::abort();
      copyTimes.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // The pane painting the picture it holds, with nothing drawn anew.
    std::vector<double> repaintTimes;
    for (int p = 0; p < kPressesPerTurn; ++p) {
      const Clock::time_point start = Clock::now();
      form->Image2->repaint();
      const Clock::time_point end = Clock::now();
      repaintTimes.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    pressTurns.push_back(bench::Median(pressTimes));
    copyTurns.push_back(bench::Median(copyTimes));
    repaintTurns.push_back(bench::Median(repaintTimes));
  }
  TFigures figures;
  figures.Ms = bench::Median(pressTurns);
  figures.Ratio = bench::MedianRatio(pressTurns, copyTurns);
  figures.RepaintRatio = bench::MedianRatio(pressTurns, repaintTurns);
  figures.FaultsPerPress = static_cast<double>(faults) / presses;
  figures.Width = form->Image2->Bitmap().Width();
  figures.Height = form->Image2->Bitmap().Height();
  return figures;
}

void Print(const char* what, const TFigures& f, double targetMs) {
  std::printf(
      "  %-30s %7.2f ms (target <= %g) %7.2f x the copy of its bytes %6.2f x its repaint %6.0f page "
      "faults/press\n",
      what, f.Ms, targetMs, f.Ratio, f.RepaintRatio, f.FaultsPerPress);
}

}  // namespace
}  // namespace quillmar

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication application(argc, argv);
  quillmar::TFigures pair, typical;
  {
    quillmar::TDisc disc;
    quillmar::WriteLargestPairs(disc, 40);
    pair = quillmar::Measure(disc);
  }
  {
    quillmar::TDisc disc;
    quillmar::bench::WriteTypicalDisc(disc.Disc, 200);
    typical = quillmar::Measure(disc);
  }
  quillmar::TFigures fromImage;
  {
    quillmar::TDisc disc(/*image=*/true);
    quillmar::bench::WriteTypicalDisc(disc.Disc, 200);
    disc.WriteImage();
    fromImage = quillmar::Measure(disc);
  }
  std::printf("Down key to the painted pane, platform %s; medians of %d turns of %d presses\n",
              qPrintable(QGuiApplication::platformName()), quillmar::kTurns, quillmar::kPressesPerTurn);
  char label[80];
  std::snprintf(label, sizeof label, "largest pair (%d x %d)", pair.Width, pair.Height);
  quillmar::Print(label, pair, 33);
  std::snprintf(label, sizeof label, "typical picture (%d x %d)", typical.Width, typical.Height);
  quillmar::Print(label, typical, 8);
  quillmar::Print("the same from an ISO image", fromImage, 8);
  return 0;
}
