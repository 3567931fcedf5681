// The window on a real X server without a window manager: RealDisplay starts Xvfb and runs the UnderX
// tests of this program again on it (skipped, with the reason, where Xvfb is missing).
#include <QtGui/qguiapplication_platform.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "support/temp_dir.h"
#include "support/viewer_fixture.h"

extern char** environ;

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

bool OnX() {
  return QGuiApplication::platformName() == "xcb";
}

// The window that holds the X server's input focus: the one that the keyboard's keys go to.
xcb_window_t InputFocus() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr) return XCB_NONE;
  std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
  return reply ? reply->focus : XCB_NONE;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Reads fd until it ends or timeoutMs pass without data.
std::string ReadAll(int fd, int timeoutMs, bool untilNewline = false) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0) break;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (untilNewline && text.find('\n') != std::string::npos) break;
  }
  return text;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int outFd,
            int keepFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (keepFd < 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(RealDisplay, WindowUnderXvfb) {
  if (OnX()) GTEST_SKIP() << "this is the run under Xvfb";
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty())
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the window is not tried under X";

  int display[2];
  ASSERT_EQ(pipe2(display, O_CLOEXEC), 0);
  // The server inherits the write end, on which it names its display once it takes clients.
  ASSERT_EQ(fcntl(display[1], F_SETFD, 0), 0);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t server = Spawn(
      {xvfb, "-displayfd", std::to_string(display[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
      {}, null, display[1]);
  close(display[1]);
  close(null);
  ASSERT_GT(server, 0) << "can't start " << xvfb;
  const std::string number = ReadAll(display[0], 10000, true);
  close(display[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb named no display";

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
        text.rfind("LSAN_OPTIONS=", 0) != 0) {
      environment.push_back(text);
    }
  }
  environment.push_back("DISPLAY=:" + number.substr(0, number.find('\n')));
  environment.push_back("QT_QPA_PLATFORM=xcb");
  // On X, Qt talks to D-Bus, whose library keeps a buffer to the end; the leak check of a sanitizer build
  // would report it as the program's own.
  const TTempDir temp;
  const fs::path suppressions = temp.Write("lsan.supp", std::string("leak:libdbus-1.so\n"));
  environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions.string());
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t run = Spawn({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=UnderX.*"},
                          environment, out[1], -1);
  close(out[1]);
  const std::string output = run > 0 ? ReadAll(out[0], 60000) : std::string();
  close(out[0]);
  int status = -1;
  if (run > 0) waitpid(run, &status, 0);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  ASSERT_GT(run, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
}

class UnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnX()) GTEST_SKIP() << "runs on the X server that RealDisplay.WindowUnderXvfb starts";
    Picture = PatternPicture(3, 2, 1);
    Disc.AddRecord(Picture);
    const std::vector<std::int32_t> offsets = Disc.WriteArchive();
    Disc.WriteCatalog({"[絵]", std::to_string(offsets[0]) + " 一", std::to_string(offsets[0]) + " 二"});
    Cwd = std::make_unique<TCurrentDirectory>(Disc.Disc());
    Form = std::make_unique<TMainForm>(Disc.Sources());
    ASSERT_TRUE(StartForm(*Form));
  }
  TViewerDisc Disc;
  TBitmap15 Picture;
  std::unique_ptr<TCurrentDirectory> Cwd;
  std::unique_ptr<TMainForm> Form;
};

// Without a window manager nothing hands the keyboard back when a box closes: after a failed save, the
// server's input focus, where the keyboard's keys go, is the window's again.
TEST_F(UnderX, SaveFailureLeavesTheWindowTakingKeys) {
  EXPECT_TRUE(QTest::qWaitFor([this] { return InputFocus() == Form->winId(); })) << "at start-up";
  QTest::keyClick(Form->ListBox1, Qt::Key_Down);
  const fs::path missing = Disc.Root() / "missing" / "x.bmp";
  TBoxSeen box;
  TModalWatch watch({[&missing](QWidget* modal) {
                       auto* nameBox = modal->findChild<QLineEdit*>("fileNameEdit");
                       if (nameBox == nullptr) {
                         ADD_FAILURE() << "expected the save dialog";
                         modal->close();
                         return;
                       }
                       nameBox->setText(QString::fromStdString(missing.string()));
                       QTest::keyClick(nameBox, Qt::Key_Return);
                     },
                     TModalWatch::RecordBox(box)});
  QTest::mouseDClick(Form->Image2, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(watch.WaitHandled(2));
  EXPECT_EQ(box.Text.toStdString(), "ﾌｧｲﾙ " + missing.string() + " を作成できません.");
  EXPECT_TRUE(QTest::qWaitFor([this] { return InputFocus() == Form->winId(); }))
      << "the input focus is on window " << InputFocus() << ", not on the viewer's " << Form->winId();
  EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

// Without frames the outer size is the window's own: both are centred as in the offscreen platform.
TEST_F(UnderX, WindowAndSaveDialogAreCentredByTheirOuterSize) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect outer = Form->frameGeometry();
  EXPECT_EQ(outer.topLeft(),
            QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));
  QPoint dialogAt;
  QPoint dialogExpected;
  TModalWatch watch({[&](QWidget* modal) {
    const QRect frame = modal->frameGeometry();
    dialogAt = frame.topLeft();
    dialogExpected = QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 3);
    modal->close();
  }});
  QTest::mouseDClick(Form->Image2, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(watch.WaitHandled(1));
  EXPECT_EQ(dialogAt, dialogExpected);
}

}  // namespace
}  // namespace quillmar::testing
