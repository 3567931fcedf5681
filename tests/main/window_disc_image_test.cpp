// Disc images and folders in the window: given on the command line, or dropped onto the window, they become a
// drive that the viewer selects and draws from; and the arguments that are answered without a window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "disc/container_writers.h"
#include "main/drive_combo_box.h"
#include "main/drop_handler.h"
#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "main/viewer_arguments.h"
#include "support/disc_images.h"
#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// A disc whose archive is only inside an image: the folder substituted as q: keeps the catalogue alone.
class WindowDiscImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveXorriso()) GTEST_SKIP() << "xorriso is not installed";
    Pictures = {PatternPicture(2, 2, 0), PatternPicture(3, 1, 1)};
    for (const TBitmap15& picture : Pictures) Disc.AddRecord(picture);
    const std::vector<std::int32_t> offsets = Disc.WriteArchive();
    Disc.WriteCatalog({"[絵]", std::to_string(offsets[0]) + " 一", std::to_string(offsets[1]) + " 二"});
    fs::create_directory(Disc.Root() / "image-root");
    fs::rename(Disc.Disc() / "ALL.DAT", Disc.Root() / "image-root/ALL.DAT");
    MakeIsoImage(Disc.Root() / "image-root", Disc.Root() / "game.iso", "GAME", /*rockRidge=*/false);
    Image = (Disc.Root() / "game.bin").string();
    WriteFile(Image, WrapSectors(ReadFileBytes(Disc.Root() / "game.iso"), FrameForm::Mode2Form1Raw));
    Cwd = std::make_unique<TCurrentDirectory>(Disc.Disc());
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void Start(const std::string& given = std::string()) {
    DriveTableSources sources = Disc.Sources();
    sources.GivenLocation = given;
    Form = std::make_unique<TMainForm>(sources);
    ASSERT_TRUE(StartForm(*Form));
  }
  // Drags urls onto the window and drops them; true when the window took the drag.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint centre = Form->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &drop);
    return drop.isAccepted();
  }
  // The held drive's item, and whether choosing the entries draws the pictures from the image.
  void ExpectDrawsFromImage(const std::string& item) {
    EXPECT_EQ(Form->DriveComboBox1->currentText().toStdString(), item);
    ASSERT_TRUE(Form->ListBox1->isEnabled());
    for (int row : {1, 0}) {
      Form->ListBox1->setCurrentRow(row);
      EXPECT_TRUE(SamePicture(Form->Image2->Bitmap(), Pictures[static_cast<std::size_t>(row)])) << row;
    }
  }

  TViewerDisc Disc;
  std::vector<TBitmap15> Pictures;
  std::string Image;
  TModalWatch Boxes;
  std::unique_ptr<TCurrentDirectory> Cwd;
  std::unique_ptr<TMainForm> Form;
};

TEST_F(WindowDiscImageTest, ImageGivenOnTheCommandLineIsTheStartDrive) {
  Start(Image);
  ExpectDrawsFromImage("d: [game]");
  EXPECT_TRUE(Boxes.Unexpected().isEmpty()) << Boxes.Unexpected().join("; ").toStdString();
}

TEST_F(WindowDiscImageTest, DroppedImageOrFolderBecomesTheSelectedDrive) {
  Start();
  EXPECT_EQ(Form->DriveComboBox1->Drive(), 'q');
  EXPECT_FALSE(Form->ListBox1->isEnabled()) << "q: holds the catalogue alone";

  // Neither a plain file nor several files are taken.
  const QUrl catalogue = QUrl::fromLocalFile(QString::fromStdString((Disc.Disc() / "Quillmar.dat").string()));
  const QUrl image = QUrl::fromLocalFile(QString::fromStdString(Image));
  EXPECT_FALSE(Drop({catalogue}));
  EXPECT_FALSE(Drop({image, image}));
  EXPECT_FALSE(Drop({QUrl("https://example.org/game.iso")}));
  EXPECT_EQ(Form->DriveComboBox1->Drive(), 'q');

  ASSERT_TRUE(Drop({image}));
  ExpectDrawsFromImage("d: [game]");
  ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString((Disc.Root() / "image-root").string()))}));
  ExpectDrawsFromImage("e: []");
  EXPECT_TRUE(Boxes.Unexpected().isEmpty()) << Boxes.Unexpected().join("; ").toStdString();
}

// The containers that hold a disc's tracks, given on the command line or dropped, are drawn from as the
// image itself is: a Nero image written from its format's description, a CHD made by chdman, a gzip file.
TEST_F(WindowDiscImageTest, ContainersGivenOrDroppedAreDrawnFrom) {
  const std::string iso = ReadFileBytes(Disc.Root() / "game.iso");
  WriteFile((Disc.Root() / "game.nrg").string(), MakeNrg({{iso, 0x00, 2048, 150}}, true, true));
  WriteFile((Disc.Root() / "game.cue").string(),
            "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  std::vector<std::string> images = {"game.nrg"};
  const std::string inRoot = "cd '" + Disc.Root().string() + "' && ";
  if (std::system((inRoot + "chdman createcd -i game.cue -o game.chd >/dev/null 2>&1").c_str()) == 0) {
    images.push_back("game.chd");
  }
  if (std::system((inRoot + "gzip -k game.iso").c_str()) == 0) images.push_back("game.iso.gz");
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    Start((Disc.Root() / image).string());
    ExpectDrawsFromImage("d: [game]");
    Start();
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString((Disc.Root() / image).string()))}));
    ExpectDrawsFromImage("d: [game]");
  }
  EXPECT_TRUE(Boxes.Unexpected().isEmpty()) << Boxes.Unexpected().join("; ").toStdString();
}

// An image given on the command line or dropped that can't be read shows why in a failure box; the same
// drive chosen in the drive selector only disables the lists, as a drive without the archive does.
TEST_F(WindowDiscImageTest, ImageThatCantBeReadSaysWhyWhenGivenOrDropped) {
  const std::string gone = (Disc.Root() / "gone.cue").string();
  WriteFile(gone, "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string nrg = (Disc.Root() / "game.nrg").string();
  WriteFile(nrg, std::string(4096, '\x5A'));
  const auto box = [](const std::string& text) { return QString::fromStdString("QMessageBox \"" + text + "\""); };

  Start(gone);
  EXPECT_EQ(Form->DriveComboBox1->Drive(), 'd');
  EXPECT_FALSE(Form->ListBox1->isEnabled());
  ASSERT_EQ(Boxes.Unexpected().size(), 1);
  EXPECT_TRUE(Boxes.Unexpected()[0].startsWith(
      box("ﾌｧｲﾙ d:\\ALL.DAT は開けません\ntrack file " + (Disc.Root() / "gone.bin").string() +
          " not found (the cue sheet names \"gone.bin\")")))  // no full stop after a quote
      << Boxes.Unexpected()[0].toStdString();

  ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(nrg))}));
  EXPECT_EQ(Form->DriveComboBox1->Drive(), 'e');
  EXPECT_FALSE(Form->ListBox1->isEnabled());
  ASSERT_EQ(Boxes.Unexpected().size(), 2);
  EXPECT_TRUE(Boxes.Unexpected()[1].startsWith(
      box("ﾌｧｲﾙ e:\\ALL.DAT は開けません\na Nero image by its name (.nrg), but it has no Nero footer at its end: it can't be read.")))
      << Boxes.Unexpected()[1].toStdString();

  // Chosen in the list, the same drives say nothing.
  for (const QString drive : {"d:", "e:"}) {
    const int index = Form->DriveComboBox1->findText(drive, Qt::MatchStartsWith);
    ASSERT_GE(index, 0);
    emit Form->DriveComboBox1->activated(index);
    EXPECT_FALSE(Form->ListBox1->isEnabled());
  }
  QApplication::processEvents();
  EXPECT_EQ(Boxes.Unexpected().size(), 2);
}

TEST(ViewerArgumentsTest, AnswersWithoutAWindow) {
  TTempDir dir;
  const std::string folder = dir.Path().string();
  const std::string plain = dir.Write("notes.txt", "plain text").string();
  // Named as an image, it is given to the window, which says why it can't be read.
  const std::string named = dir.Write("game.nrg", "no footer").string();
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;  // -1: the viewer runs
    std::string Out;
    std::string Err;
    std::string Location;
  };
  const std::string usage = "Usage: quillmar [--help] [--version] [IMAGE | FOLDER]\n";
  const std::vector<TCase> cases = {
      {{}, -1, "", "", ""},
      {{folder}, -1, "", "", folder},
      {{"--", folder}, -1, "", "", folder},
      {{named}, -1, "", "", named},
      {{"--version"}, 0, "quillmar 1.0\n", "", ""},
      {{folder, "--version"}, 0, "quillmar 1.0\n", "", ""},
      {{"--bogus"}, 2, "", "quillmar: unknown option '--bogus'\n" + usage, ""},
      {{folder, folder},
       2,
       "",
       "quillmar: one image or folder at most, not also '" + folder + "'\n" + usage,
       ""},
      {{plain}, 2, "", "quillmar: '" + plain + "' is neither a folder nor a disc image\n" + usage, ""},
      {{"--", "--version"},
       2,
       "",
       "quillmar: '--version' is neither a folder nor a disc image\n" + usage,
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.empty() ? "(none)" : c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : ""));
    const ViewerArguments parsed = ParseViewerArguments(c.Args);
    if (c.ExitCode < 0) {
      EXPECT_EQ(parsed.Action, ViewerAction::Run);
      EXPECT_EQ(parsed.Location, c.Location);
      continue;
    }
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(AnswerWithoutWindow(parsed, out, err), c.ExitCode);
    EXPECT_EQ(out.str(), c.Out);
    EXPECT_EQ(err.str(), c.Err);
  }

  // The help names the location, the catalogue's places and the options, in the shape a manual page takes.
  std::ostringstream help;
  std::ostringstream none;
  EXPECT_EQ(AnswerWithoutWindow(ParseViewerArguments({"-h"}), help, none), 0);
  EXPECT_EQ(help.str().rfind(usage, 0), 0u);
  for (const char* part : {"IMAGE or FOLDER", "current folder", "$XDG_CONFIG_HOME/quillmar/Quillmar.dat",
                           "\nOptions:\n", "--help", "--version"}) {
    EXPECT_NE(help.str().find(part), std::string::npos) << part;
  }
  EXPECT_EQ(none.str(), "");
}

// The program itself, started with no display or one it can't use: it answers in one line, never with Qt's
// abort; and where a display is there, an argument it can't read is shown in a failure box as well.
TEST(ViewerArgumentsTest, ProgramAnswersWithoutADisplay) {
  TTempDir dir;
  const std::string plain = dir.Write("notes.txt", "plain text").string();
  const std::string usage = "Usage: quillmar [--help] [--version] [IMAGE | FOLDER]\n";
  const std::string needs = "quillmar: needs a display to open its window: ";
  fs::create_directory(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  struct TCase {
    std::string Env;  // after "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM": variables or a wrapper
    std::string Args;
    int ExitCode;  // 124: still running after three seconds, stopped by timeout
    std::string Out;
    std::string Err;
  };
  const TCase cases[] = {
      {"", "--version", 0, "quillmar 1.0\n", ""},
      {"", "--nope", 2, "", "quillmar: unknown option '--nope'\n" + usage},
      {"", "", 1, "", needs + "neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
      {"QT_QPA_PLATFORM=xcb", "", 1, "", needs + "QT_QPA_PLATFORM is 'xcb', and DISPLAY is not set\n"},
      {"QT_QPA_PLATFORM=wayland-egl", "", 1, "",
       needs + "QT_QPA_PLATFORM is 'wayland-egl', and WAYLAND_DISPLAY is not set\n"},
      {"'QT_QPA_PLATFORM=wayland;xcb:foo'", "", 1, "",
       needs + "QT_QPA_PLATFORM is 'wayland;xcb:foo', and neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
      // A display that is named but can't be reached: Qt's reason, in one line.
      {"DISPLAY=:7999", "", 1, "", "quillmar: can't open a window: could not connect to display :7999\n"},
      {"QT_QPA_PLATFORM=no-such-platform", "", 1, "",
       "quillmar: can't open a window: Could not find the Qt platform plugin \"no-such-platform\" in \"\"\n"},
      // No display: the line on stderr alone.
      {"", "'" + plain + "'", 2, "", "quillmar: '" + plain + "' is neither a folder nor a disc image\n" + usage},
      // A platform without a screen: the line alone, as no one could close a box there.
      {"QT_QPA_PLATFORM=offscreen", "'" + plain + "'", 2, "",
       "quillmar: '" + plain + "' is neither a folder nor a disc image\n" + usage},
      // A display: the same line, and the failure box waits for its OK. The search for a free display
      // starts from one of this shell's own, apart from other runs at the same time.
      {"xvfb-run -a -n $((100 + $$ % 800))", "'" + plain + "'", 124, "",
       "quillmar: '" + plain + "' is neither a folder nor a disc image\n" + usage},
  };
  const bool haveXvfb = std::system("command -v xvfb-run >/dev/null && command -v Xvfb >/dev/null") == 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Env + " quillmar " + c.Args);
    if (c.Env.rfind("xvfb-run", 0) == 0 && !haveXvfb) {
      std::cout << "skipped without Xvfb: " << c.Env << " quillmar " << c.Args << '\n';
      continue;
    }
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR='" +
                                (dir / "runtime").string() + "' " + c.Env + " timeout 3 '" +
                                std::string(QUILLMAR_VIEWER_PATH) + "' " + c.Args + " >'" +
                                (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.ExitCode);
    EXPECT_EQ(ReadFileBytes(dir / "out"), c.Out);
    // The offscreen platform's own remark on showing a window is no part of the answer.
    std::string err = ReadFileBytes(dir / "err");
    const std::string remark = "This plugin does not support propagateSizeHints()\n";
    if (const std::size_t at = err.find(remark); at != std::string::npos) err.erase(at, remark.size());
    EXPECT_EQ(err, c.Err);
  }
}

}  // namespace
}  // namespace quillmar::testing
