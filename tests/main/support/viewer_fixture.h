// A disc of our own for the window's tests: a folder substituted as drive q: through a dosdevices folder of
// the test's own (with an empty mount table), an archive of records encoded from known pictures, and a
// catalogue; plus helpers to start the window and to answer its modal boxes and dialogs.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disc/drive_table.h"
#include "platform/bitmap15.h"
#include "support/temp_dir.h"

namespace quillmar {
class TMainForm;
}

namespace quillmar::testing {

// A picture of cellsWide x cellsHigh cells of 16 x 16 pixels, no pixel black; every pixel differs from its
// neighbours and each cell from the others, so a shift or a flip of any kind shows. variant tells pictures
// apart.
TBitmap15 PatternPicture(int cellsWide, int cellsHigh, int variant);
// A picture in one colour.
TBitmap15 PlainPicture(int cellsWide, int cellsHigh, Color15 colour);

// The picture as a QImage of 32-bit pixels, converted by Qt from the 15-bit pixels.
QImage ToQImage(const TBitmap15& picture);
// True when both have the same size and pixels.
bool SamePicture(const TBitmap15& a, const TBitmap15& b);
// The picture of a pair: left beside right (both of the same size).
TBitmap15 PairPicture(const TBitmap15& left, const TBitmap15& right);

class TViewerDisc {
 public:
  TViewerDisc();

  // Adds a record encoded from picture; its offset is known once WriteArchive has run.
  int AddRecord(const TBitmap15& picture);
  // Writes ALL.DAT at the disc's root; returns the records' offsets.
  std::vector<std::int32_t> WriteArchive();
  // Writes the catalogue (UTF-8 lines, stored in code page 932, each ended by CR LF) into folder.
  void WriteCatalog(const std::vector<std::string>& lines, const std::filesystem::path& folder) const;
  void WriteCatalog(const std::vector<std::string>& lines) const { WriteCatalog(lines, Disc()); }

  // Substitutes folder as drive letter.
  void Substitute(char letter, const std::filesystem::path& folder) const;

  const std::filesystem::path& Root() const { return Temp_.Path(); }
  std::filesystem::path Disc() const { return Temp_ / "disc"; }
  DriveTableSources Sources() const;

 private:
  TTempDir Temp_;
  std::vector<std::vector<std::uint8_t>> Records_;
};

// Makes folder the current directory for the lifetime of the guard.
class TCurrentDirectory {
 public:
  explicit TCurrentDirectory(const std::filesystem::path& folder);
  ~TCurrentDirectory();
  TCurrentDirectory(const TCurrentDirectory&) = delete;
  TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;

 private:
  std::filesystem::path Saved_;
};

// Sets an environment variable for the lifetime of the guard.
class TEnvironment {
 public:
  TEnvironment(const char* name, const std::string& value);
  ~TEnvironment();
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

 private:
  const char* Name_;
  std::optional<std::string> Saved_;
};

// Shows the window and waits until its start-up is over (the activation handler has run).
bool StartForm(TMainForm& form);

// What a message box showed.
struct TBoxSeen {
  QString Caption;
  QString Text;
  bool ErrorIcon = false;
  bool OnlyOk = false;        // its one button is OK
  bool MouseGrabbed = false;  // a widget still held the mouse grab while the box was shown
};

// Watches for modal windows while it lives: each one that opens is handed to the next handler, which must
// close it; one that opens when no handler is left is recorded in Unexpected and closed, so a test never
// hangs on a box it did not expect.
class TModalWatch {
 public:
  using THandler = std::function<void(QWidget* modal)>;
  explicit TModalWatch(std::vector<THandler> handlers = {});
  ~TModalWatch();

  int Handled() const { return Handled_; }
  const QStringList& Unexpected() const { return Unexpected_; }
  // Waits until count modal windows have been handled.
  bool WaitHandled(int count, int timeoutMs = 5000);

  // A handler that records what a message box showed, then presses its OK button.
  static THandler RecordBox(TBoxSeen& seen);

 private:
  void Poll();
  void Close(QWidget* modal, const QString& why);

  std::vector<THandler> Handlers_;
  std::size_t Next_ = 0;  // the handler for the next window that opens
  int Handled_ = 0;       // handlers that have returned
  QStringList Unexpected_;
  struct TOpen {
    QPointer<QWidget> Window;  // a window whose handler has not returned yet
    QElapsedTimer Since;
  };
  std::vector<TOpen> Open_;
  QTimer Timer_;
};

}  // namespace quillmar::testing
