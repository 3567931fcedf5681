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
#include <QMargins>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// A window manager of the simplest kind, on a thread of its own: it puts every window that is mapped
// into a frame of the given margins, as reparenting window managers do, and moves frames as ICCCM's window
// gravity asks (north-west: the frame's corner where asked; static: the window's own corner).
class TStandInWindowManager {
 public:
  explicit TStandInWindowManager(QMargins frame) : Frame_(frame) {
    Connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(Connection_)) return;
    Root_ = xcb_setup_roots_iterator(xcb_get_setup(Connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // Only one client may redirect the root's children: the check fails where another manager runs.
    if (xcb_generic_error_t* error = xcb_request_check(
            Connection_,
            xcb_change_window_attributes_checked(Connection_, Root_, XCB_CW_EVENT_MASK, &mask))) {
      std::free(error);
      return;
    }
    Thread_ = std::thread([this] { Run(); });
  }
  ~TStandInWindowManager() {
    Stop_ = true;
    if (Thread_.joinable()) Thread_.join();
    xcb_disconnect(Connection_);
  }
  bool Running() const { return Thread_.joinable(); }

  // The frame of a window on the screen, as the server has it; empty while the window is not framed.
  QRect FrameOf(xcb_window_t client) {
    xcb_window_t frame = XCB_NONE;
    {
      const std::lock_guard lock(Mutex_);
      if (const auto found = Frames_.find(client); found != Frames_.end()) frame = found->second;
    }
    if (frame == XCB_NONE) return {};
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(Connection_, xcb_get_geometry(Connection_, frame), nullptr), &std::free);
    return geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height) : QRect();
  }

 private:
  void Run() {
    pollfd ready{xcb_get_file_descriptor(Connection_), POLLIN, 0};
    while (!Stop_) {
      poll(&ready, 1, 20);
      while (xcb_generic_event_t* event = xcb_poll_for_event(Connection_)) {
        Handle(event);
        std::free(event);
      }
      xcb_flush(Connection_);
    }
  }

  bool StaticGravity(xcb_window_t client) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> hints(
        xcb_get_property_reply(
            Connection_,
            xcb_get_property(Connection_, 0, client, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
            nullptr),
        &std::free);
    if (!hints || xcb_get_property_value_length(hints.get()) < 18 * 4) return false;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(hints.get()));
    return (values[0] & (1u << 9)) != 0 && values[17] == XCB_GRAVITY_STATIC;
  }

  // Frames the client with its frame's corner at (x, y); the client learns where it stands on the screen.
  void Place(xcb_window_t client, xcb_window_t frame, int x, int y, int width, int height) {
    const std::uint32_t frameValues[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                         static_cast<std::uint32_t>(width + Frame_.left() + Frame_.right()),
                                         static_cast<std::uint32_t>(height + Frame_.top() + Frame_.bottom())};
    xcb_configure_window(
        Connection_, frame,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        frameValues);
    const std::uint32_t clientValues[] = {static_cast<std::uint32_t>(width),
                                          static_cast<std::uint32_t>(height)};
    xcb_configure_window(Connection_, client, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         clientValues);
    xcb_configure_notify_event_t notify{};
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = client;
    notify.window = client;
    notify.x = static_cast<std::int16_t>(x + Frame_.left());
    notify.y = static_cast<std::int16_t>(y + Frame_.top());
    notify.width = static_cast<std::uint16_t>(width);
    notify.height = static_cast<std::uint16_t>(height);
    xcb_send_event(Connection_, 0, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notify));
  }

  void Handle(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7f) {
      case XCB_MAP_REQUEST: {
        const xcb_window_t client = reinterpret_cast<const xcb_map_request_event_t*>(event)->window;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(Connection_, xcb_get_geometry(Connection_, client), nullptr), &std::free);
        if (!geometry) return;
        const bool atClient = StaticGravity(client);
        const int x = geometry->x - (atClient ? Frame_.left() : 0);
        const int y = geometry->y - (atClient ? Frame_.top() : 0);
        // The frame has its place and size before the client enters it, so the client never sees another.
        const xcb_window_t frame = xcb_generate_id(Connection_);
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_create_window(Connection_, XCB_COPY_FROM_PARENT, frame, Root_, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(geometry->width + Frame_.left() + Frame_.right()),
                          static_cast<std::uint16_t>(geometry->height + Frame_.top() + Frame_.bottom()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_change_save_set(Connection_, XCB_SET_MODE_INSERT, client);
        xcb_reparent_window(Connection_, client, frame, static_cast<std::int16_t>(Frame_.left()),
                            static_cast<std::int16_t>(Frame_.top()));
        Place(client, frame, x, y, geometry->width, geometry->height);
        xcb_map_window(Connection_, client);
        xcb_map_window(Connection_, frame);
        const std::lock_guard lock(Mutex_);
        Frames_[client] = frame;
        return;
      }
      case XCB_CONFIGURE_REQUEST: {
        const auto* request = reinterpret_cast<const xcb_configure_request_event_t*>(event);
        xcb_window_t frame = XCB_NONE;
        {
          const std::lock_guard lock(Mutex_);
          if (const auto found = Frames_.find(request->window); found != Frames_.end()) frame = found->second;
        }
        if (frame == XCB_NONE) {
          // Not framed yet: as asked.
          std::vector<std::uint32_t> values;
          const std::uint16_t mask =
              request->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT);
          if (mask & XCB_CONFIG_WINDOW_X) values.push_back(static_cast<std::uint32_t>(request->x));
          if (mask & XCB_CONFIG_WINDOW_Y) values.push_back(static_cast<std::uint32_t>(request->y));
          if (mask & XCB_CONFIG_WINDOW_WIDTH) values.push_back(request->width);
          if (mask & XCB_CONFIG_WINDOW_HEIGHT) values.push_back(request->height);
          xcb_configure_window(Connection_, request->window, mask, values.data());
          return;
        }
        const QRect now = FrameOf(request->window);
        const bool atClient = StaticGravity(request->window);
        const int x =
            request->value_mask & XCB_CONFIG_WINDOW_X ? request->x - (atClient ? Frame_.left() : 0) : now.x();
        const int y =
            request->value_mask & XCB_CONFIG_WINDOW_Y ? request->y - (atClient ? Frame_.top() : 0) : now.y();
        const int width = request->value_mask & XCB_CONFIG_WINDOW_WIDTH
                              ? request->width
                              : now.width() - Frame_.left() - Frame_.right();
        const int height = request->value_mask & XCB_CONFIG_WINDOW_HEIGHT
                               ? request->height
                               : now.height() - Frame_.top() - Frame_.bottom();
        Place(request->window, frame, x, y, width, height);
        return;
      }
      case XCB_UNMAP_NOTIFY:
      case XCB_DESTROY_NOTIFY: {
        // Both events begin with the same fields: the frame that reports and the client.
        const auto* gone = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        xcb_window_t frame = XCB_NONE;
        {
          const std::lock_guard lock(Mutex_);
          const auto found = Frames_.find(gone->window);
          if (found == Frames_.end() || found->second != gone->event) return;
          frame = found->second;
          Frames_.erase(found);
        }
        if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY) {
          xcb_reparent_window(Connection_, gone->window, Root_, 0, 0);
        }
        xcb_destroy_window(Connection_, frame);
        return;
      }
      default:
        return;
    }
  }

  QMargins Frame_;
  xcb_connection_t* Connection_ = nullptr;
  xcb_window_t Root_ = XCB_NONE;
  std::atomic<bool> Stop_ = false;
  std::mutex Mutex_;
  std::map<xcb_window_t, xcb_window_t> Frames_;
  std::thread Thread_;
};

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
  const pid_t run =
      Spawn({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=UnderX*"}, environment, out[1], -1);
  close(out[1]);
  const std::string output = run > 0 ? ReadAll(out[0], 60000) : std::string();
  close(out[0]);
  int status = -1;
  if (run > 0) waitpid(run, &status, 0);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  ASSERT_GT(run, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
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
                     [&box](QWidget* modal) {
                       // A user answers the box once it shows and takes the keys; pressed before the
                       // server has mapped it, its OK would close a box that never held the focus.
                       EXPECT_TRUE(QTest::qWaitForWindowActive(modal)) << "the box never took the keys";
                       TModalWatch::RecordBox(box)(modal);
                     }});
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

// With a window manager the frame is known only once the window is mapped: the window and the save dialog
// are placed again then, so that their frames, as the server has them, are centred (the dialog a third of
// the free height down).
TEST(UnderXFramed, WindowAndSaveDialogAreCentredByTheirFrames) {
  if (!OnX()) GTEST_SKIP() << "runs on the X server that RealDisplay.WindowUnderXvfb starts";
  const QMargins margins(3, 22, 4, 6);
  TStandInWindowManager manager(margins);
  ASSERT_TRUE(manager.Running());
  TViewerDisc disc;
  disc.AddRecord(PatternPicture(1, 1, 0));
  const std::vector<std::int32_t> offsets = disc.WriteArchive();
  disc.WriteCatalog({"[S]", std::to_string(offsets[0]) + " x"});
  TCurrentDirectory cwd(disc.Disc());
  TMainForm form(disc.Sources());
  ASSERT_TRUE(StartForm(form));

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const auto centred = [&screen](const QRect& frame, int divisor) {
    return QPoint((screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / divisor);
  };
  const QSize outer = form.size().grownBy(margins);
  QRect frame;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    frame = manager.FrameOf(form.winId());
    return frame.size() == outer && frame.topLeft() == centred(frame, 2);
  })) << "the frame stands at "
      << frame.x() << "," << frame.y() << ", not at " << centred(QRect({}, outer), 2).x() << ","
      << centred(QRect({}, outer), 2).y();
  EXPECT_EQ(form.frameGeometry(), frame) << "Qt knows the frame";

  QRect dialogFrame;
  QPoint dialogExpected;
  bool dialogPlaced = false;
  TModalWatch watch({[&](QWidget* modal) {
    const QSize dialogOuter = modal->size().grownBy(margins);
    dialogPlaced = QTest::qWaitFor([&] {
      dialogFrame = manager.FrameOf(modal->winId());
      return dialogFrame.size() == dialogOuter && dialogFrame.topLeft() == centred(dialogFrame, 3);
    });
    dialogExpected = centred(QRect({}, dialogOuter), 3);
    modal->close();
  }});
  QTest::mouseDClick(form.Image2, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(watch.WaitHandled(1));
  EXPECT_TRUE(dialogPlaced) << "the dialog's frame never reached its size and place";
  EXPECT_EQ(dialogFrame.topLeft(), dialogExpected);
}

}  // namespace
}  // namespace quillmar::testing
