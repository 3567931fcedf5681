/*
 * Builds known pictures, puts them on a throwaway disc and answers the modal windows that would
 * otherwise block a test. Records are added first, then WriteArchive gives the offsets that a
 * catalogue's lines need, and Sources tells the form where to find the drives. The guards put the
 * process's directory and environment back in their destructors. The modal watch runs off a timer,
 * so it still works inside the event loop of a window that waits for an answer.
 */
#include "support/viewer_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "decode/archive_builder.h"
#include "decode/record_encoder.h"
#include "main/main_form.h"
#include "platform/cp932.h"

namespace quillmar::testing {

namespace fs = std::filesystem;

namespace {

Color15 Rgb(int r, int g, int b) {
  return static_cast<Color15>((r << 10) | (g << 5) | b);
}

}  // namespace

TBitmap15 PatternPicture(int cellsWide, int cellsHigh, int variant) {
  TBitmap15 picture(16 * cellsWide, 16 * cellsHigh);
  for (int y = 0; y < picture.Height(); ++y) {
    Color15* row = picture.Row(y);
    for (int x = 0; x < picture.Width(); ++x) {
      // Sixteen shades of red inside a cell (at most 16 colours a cell); green and blue name the cell.
      const int red = (x + 3 * y) % 16 + 16 * (variant & 1);
      const int green = (x / 16 + 5 * variant) % 32;
      // Blue is 1 to 31, never 0, which keeps black out. Pixel (17, 2) of variant 1 gets red 7 +
      // 16 = 23, green 1 + 5 = 6 and blue 0 + 0 + 1 = 1.
      const int blue = (y / 16 + variant / 2) % 31 + 1;
      row[x] = Rgb(red, green, blue);
    }
  }
  return picture;
}

TBitmap15 PlainPicture(int cellsWide, int cellsHigh, Color15 colour) {
  TBitmap15 picture(16 * cellsWide, 16 * cellsHigh);
  picture.Fill(0, 0, picture.Width(), picture.Height(), colour);
  return picture;
}

QImage ToQImage(const TBitmap15& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_RGB555);
  for (int y = 0; y < picture.Height(); ++y) {
    // Copied row by row because QImage pads its lines to 4 bytes: 321 pixels fill 642 bytes of a
    // 644-byte line.
    std::copy_n(picture.Row(y), picture.Width(), reinterpret_cast<Color15*>(image.scanLine(y)));
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

bool SamePicture(const TBitmap15& a, const TBitmap15& b) {
  // The sizes must agree first, as std::equal below reads a.Width() pixels from b's row without
  // knowing its length.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y))) return false;
  }
  return true;
}

TBitmap15 PairPicture(const TBitmap15& left, const TBitmap15& right) {
  TBitmap15 pair(left.Width() + right.Width(), right.Height());
  pair.CopyRect(0, 0, left, 0, 0, left.Width(), left.Height());
  pair.CopyRect(left.Width(), 0, right, 0, 0, right.Width(), right.Height());
  return pair;
}

TViewerDisc::TViewerDisc() {
  fs::create_directories(Disc());
  // Has to exist before Substitute can put a link into it.
  fs::create_directories(Temp_ / "config/quillmar/dosdevices");
  Temp_.Write("mountinfo", std::string());
  Substitute('q', Disc());
}

int TViewerDisc::AddRecord(const TBitmap15& picture) {
  Records_.push_back(EncodeRecord(picture));
  // The record's place in Records_, 0 for the first.
  return static_cast<int>(Records_.size()) - 1;
}

std::vector<std::int32_t> TViewerDisc::WriteArchive() {
  // Lead bytes keep every offset away from 0.
  const TArchiveImage archive = BuildArchive(Records_, 64);
  Temp_.Write("disc/ALL.DAT", archive.Bytes);
  return archive.Offsets;
}

void TViewerDisc::WriteCatalog(const std::vector<std::string>& lines, const fs::path& folder) const {
  std::string text;
  for (const std::string& line : lines) text += Utf8ToCp932(line) + "\r\n";
  std::ofstream out(folder / "Quillmar.dat", std::ios::binary);
  out << text;
  // A failed open leaves the stream failed too, so a missing folder ends here.
  if (!out) throw std::runtime_error("can't write the catalogue");
}

void TViewerDisc::Substitute(char letter, const fs::path& folder) const {
  // Throws if the letter already has a link, and the constructor has taken q. A relative folder
  // would be resolved from the link's own directory, so pass an absolute one.
  fs::create_symlink(folder, Temp_ / "config/quillmar/dosdevices" / (std::string(1, letter) + ":"));
}

DriveTableSources TViewerDisc::Sources() const {
  DriveTableSources sources;
  sources.MountInfoPath = (Temp_ / "mountinfo").string();
  sources.DosDevicesDir = (Temp_ / "config/quillmar/dosdevices").string();
  sources.ByLabelDir = (Temp_ / "by-label").string();
  return sources;
}

TCurrentDirectory::TCurrentDirectory(const fs::path& folder) : Saved_(fs::current_path()) {
  fs::current_path(folder);
}

TCurrentDirectory::~TCurrentDirectory() {
  std::error_code ignored;
  fs::current_path(Saved_, ignored);
}

TEnvironment::TEnvironment(const char* name, const std::string& value) : Name_(name) {
  // Copied before setenv, which may invalidate the pointer. Saved_ stays empty for an unset
  // variable, so the destructor can tell it from one set to an empty string.
  if (const char* saved = std::getenv(name)) Saved_ = saved;
  setenv(name, value.c_str(), 1);
}

TEnvironment::~TEnvironment() {
  if (Saved_) {
    setenv(Name_, Saved_->c_str(), 1);
  } else {
    unsetenv(Name_);
  }
}

bool StartForm(TMainForm& form) {
  bool done = false;
  // Set before show, so a start-up that ends early isn't missed, and cleared before returning
  // because it refers to the local done.
  form.OnStartUpDone = [&done] { done = true; };
  form.show();
  const bool started = QTest::qWaitFor([&done] { return done; }, 5000);
  form.OnStartUpDone = nullptr;
  return started;
}

TModalWatch::TModalWatch(std::vector<THandler> handlers) : Handlers_(std::move(handlers)) {
  QObject::connect(&Timer_, &QTimer::timeout, [this] { Poll(); });
  Timer_.start(10);
}

TModalWatch::~TModalWatch() {
  Timer_.stop();
}

// count is the total since the watch was made, not since this call; windows closed as unexpected
// don't add to it.
bool TModalWatch::WaitHandled(int count, int timeoutMs) {
  return QTest::qWaitFor([this, count] { return Handled_ >= count; }, timeoutMs);
}

void TModalWatch::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  // A window destroyed before its handler's event ran never reaches the erase in that event, so
  // its entry goes here.
  std::erase_if(Open_, [](const TOpen& open) { return open.Window.isNull(); });
  for (const TOpen& open : Open_) {
    if (open.Window == modal) {
      // A handler that fails to close its window must not leave the test hanging.
      if (open.Since.elapsed() > 10000) Close(modal, "still open 10 s after its handler began");
      return;
    }
  }
  if (Next_ >= Handlers_.size()) {
    Close(modal, "not expected");
    return;
  }
  // The handler runs in an event of its own: a timer doesn't fire while its slot runs, and a window that
  // the handler opens in turn must still be seen.
  const THandler handler = Handlers_[Next_++];
  Open_.push_back({modal, {}});
  Open_.back().Since.start();
  // With modal as the context object, Qt drops the call if the window is destroyed first.
  QTimer::singleShot(0, modal, [this, handler, modal] {
    handler(modal);
    ++Handled_;
    // The same dialog object may be shown again later; that showing is a new one.
    std::erase_if(Open_, [modal](const TOpen& open) { return open.Window == modal; });
  });
}

void TModalWatch::Close(QWidget* modal, const QString& why) {
  QString what = modal->metaObject()->className();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) what += " \"" + box->text() + "\"";
  // Recorded before closing, which may delete the window.
  Unexpected_ << what + ": " + why;
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

// seen is held by reference and must outlive the handler.
TModalWatch::THandler TModalWatch::RecordBox(TBoxSeen& seen) {
  return [&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      ADD_FAILURE() << "expected a message box, got " << modal->metaObject()->className();
      modal->close();
      return;
    }
    seen.Caption = box->windowTitle();
    seen.Text = box->text();
    seen.ErrorIcon = box->icon() == QMessageBox::Critical;
    // An exact match: a box with OK and Cancel gives false.
    seen.OnlyOk = box->standardButtons() == QMessageBox::Ok;
    seen.MouseGrabbed = QWidget::mouseGrabber() != nullptr;
    box->button(QMessageBox::Ok)->click();
  };
}

}  // namespace quillmar::testing
