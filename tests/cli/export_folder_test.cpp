// What an export does in and to its output folder, and how runs of the command line live beside each
// other: links and other entries planted in the folder, runs killed part-way, their leftovers, runs in
// parallel on one archive and into one folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "cli/cli.h"
#include "disc/image_writer.h"
#include "export/bmp_writer.h"
#include "platform/sys_io.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// Every entry of a folder by name: a file's bytes, else what kind of entry it is.
std::map<std::string, std::string> FolderState(const fs::path& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto status = fs::symlink_status(entry.path());
    const std::string name = entry.path().filename().string();
    if (fs::is_symlink(status)) {
      state[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      state[name] = ReadFileBytes(entry.path());
    } else {
      state[name] = "kind " + std::to_string(static_cast<int>(status.type()));
    }
  }
  return state;
}

std::string WithoutTime(const std::string& err) {
  return std::regex_replace(err, std::regex(" in [0-9.]+ s\n"), " in T s\n");
}

class ExportFolder : public ::testing::Test {
 protected:
  // A larger picture as well, so that writing it takes long enough to be interrupted.
  TFixtureDisc Disc{{CellPicture(2, 2, 1), CellPicture(3, 1, 2), CellPicture(15, 15, 3)}};

  std::string ExpectedBmp(std::int32_t offset) {
    const fs::path path = Disc.Dir / "expected.bmp";
    WriteBmpFile(DrawInProcess(Disc.Archive, {offset}), path.string());
    const std::string bytes = ReadFileBytes(path);
    fs::remove(path);
    return bytes;
  }
  // A catalogue of count entries "N Entry" in one section, cycling through the pictures.
  void WriteManyEntries(const std::string& name, int count) {
    std::vector<CatalogLine> lines{{"[Many]"}};
    for (int e = 0; e < count; ++e) lines.push_back({Disc.Offset(e % 3) + " Entry" + std::to_string(e)});
    WriteCatalog(Disc.Dir / name, lines);
  }
  // Exports one entry "Alpha" into out in this process, with the system calls of table.
  ProcessResult ExportOneEntryWith(const TSysIo& table) {
    WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[S]"}, {Disc.Offset(0) + " Alpha"}});
    std::ostringstream out, err;
    cli::TCliIo io{out, err, false, {}};
    ProcessResult result;
    const TSysIoOverride override(table);
    result.ExitCode =
        cli::RunCli({"export", "--archive", Disc.Archive.string(), "--catalog",
                     (Disc.Dir / "Quillmar.dat").string(), "--out", (Disc.Dir / "out").string()},
                    io);
    result.Out = out.str();
    result.Err = err.str();
    return result;
  }
  std::string FileNameOf(int e) {
    char name[32];
    std::snprintf(name, sizeof name, "01-%03d Entry%d.bmp", e + 1, e);
    return name;
  }
  // Checks that every entry of dir is the whole new file of its entry or the earlier text, and that no
  // other entry stands there but, where allowed, a temporary file of a killed run.
  void ExpectWholeOrEarlier(const fs::path& dir, int count, const std::string& earlier,
                            bool temporariesAllowed = false) {
    std::map<std::string, std::string> wanted;
    for (int e = 0; e < count; ++e) wanted[FileNameOf(e)] = ExpectedBmp(Disc.Offsets[e % 3]);
    for (const auto& [name, bytes] : FolderState(dir)) {
      const auto it = wanted.find(name);
      if (temporariesAllowed &&
          std::regex_match(name, std::regex("\\..*\\.quillmar-[0-9]+-[0-9a-z]{8}\\.tmp"))) {
        continue;
      }
      if (it == wanted.end()) {
        ADD_FAILURE() << "unexpected entry " << name;
      } else if (bytes != it->second && bytes != earlier) {
        ADD_FAILURE() << name << " is neither whole nor the earlier file (" << bytes.size() << " bytes)";
      }
    }
  }
};

TEST_F(ExportFolder, NamesTakenByLinksOrOtherEntriesFailWithoutTouchingAnythingOutside) {
  fs::create_directories(Disc.Dir / "outside");
  fs::create_directories(Disc.Dir / "out");
  Disc.Dir.Write("outside/precious", std::string("precious"));
  WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[S]"},
                                           {Disc.Offset(0) + " Link"},
                                           {Disc.Offset(1) + " Dangling"},
                                           {Disc.Offset(0) + " Folder"},
                                           {Disc.Offset(1) + " Fifo"},
                                           {Disc.Offset(0) + " Plain"}});
  fs::create_symlink("../outside/precious", Disc.Dir / "out" / "01-001 Link.bmp");
  fs::create_symlink("../outside/created.bmp", Disc.Dir / "out" / "01-002 Dangling.bmp");
  fs::create_directory(Disc.Dir / "out" / "01-003 Folder.bmp");
  ASSERT_EQ(::mkfifo((Disc.Dir / "out" / "01-004 Fifo.bmp").c_str(), 0644), 0);
  const auto planted = FolderState(Disc.Dir / "out");

  const ProcessResult result = RunCli({"export", "--archive", "ALL.DAT", "--out", "out"}, Disc.Dir.Path());
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(WithoutTime(result.Err),
            "quillmar-cli: 1.1 Link: ﾌｧｲﾙ out/01-001 Link.bmp を作成できません\n"
            "quillmar-cli: 1.2 Dangling: ﾌｧｲﾙ out/01-002 Dangling.bmp を作成できません\n"
            "quillmar-cli: 1.3 Folder: ﾌｧｲﾙ out/01-003 Folder.bmp を作成できません\n"
            "quillmar-cli: 1.4 Fifo: ﾌｧｲﾙ out/01-004 Fifo.bmp を作成できません\n"
            "[5/5] 01-005 Plain.bmp\n"
            "exported 1 of 5 entries to out, 4 failed in T s\n");
  auto after = FolderState(Disc.Dir / "out");
  EXPECT_EQ(after["01-005 Plain.bmp"], ExpectedBmp(Disc.Offsets[0]));
  after.erase("01-005 Plain.bmp");
  EXPECT_EQ(after, planted);
  EXPECT_EQ(FolderState(Disc.Dir / "outside"),
            (std::map<std::string, std::string>{{"precious", "precious"}}));
}

// A name in the folder that is a hard link to a file elsewhere gets a new file of its own; the file
// elsewhere keeps what it held.
TEST_F(ExportFolder, HardLinkedNameGetsANewFileAndItsOtherNameKeepsTheEarlierContent) {
  fs::create_directories(Disc.Dir / "outside");
  fs::create_directories(Disc.Dir / "out");
  const fs::path precious = Disc.Dir.Write("outside/precious", std::string("precious"));
  WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[S]"}, {Disc.Offset(0) + " Linked"}});
  fs::create_hard_link(precious, Disc.Dir / "out" / "01-001 Linked.bmp");

  const ProcessResult result = RunCli({"export", "--archive", "ALL.DAT", "--out", "out"}, Disc.Dir.Path());
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFileBytes(precious), "precious");
  EXPECT_EQ(fs::hard_link_count(precious), 1u);
  EXPECT_EQ(FolderState(Disc.Dir / "out"),
            (std::map<std::string, std::string>{{"01-001 Linked.bmp", ExpectedBmp(Disc.Offsets[0])}}));
}

TEST_F(ExportFolder, ReportLinesShowControlCharactersWrittenOut) {
  // A name that would retitle the terminal, and a reference whose line feed would forge a line of its own.
  WriteCatalog(Disc.Dir / "Quillmar.dat",
               {{"[S]"}, {Disc.Offset(0) + " \x1b]0;owned\x07"}, {"12\nquillmar-cli: 9.9 forged Bad", true}});
  const ProcessResult result = RunCli({"export", "--archive", "ALL.DAT", "--out", "o\tut"}, Disc.Dir.Path());
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(
      WithoutTime(result.Err),
      "quillmar-cli: warning: Quillmar.dat has line ends of LF alone; only CR ends a line, so its lines "
      "run together\n"
      "[1/2] 01-001 _]0;owned_.bmp\n"
      "quillmar-cli: 1.2 9.9 forged Bad: '12\\nquillmar-cli:' は整数ではありません\n"
      "exported 1 of 2 entries to o\\tut, 1 failed in T s\n");
}

TEST_F(ExportFolder, KilledExportLeavesEveryNameWholeOrAsItWas) {
  constexpr int kEntries = 120;
  WriteManyEntries("Quillmar.dat", kEntries);
  fs::create_directories(Disc.Dir / "out");
  // Half the names hold an earlier file, which a replacement must never leave half-written.
  for (int e = 0; e < kEntries; e += 2) Disc.Dir.Write("out/" + FileNameOf(e), std::string("earlier"));
  std::mt19937 random(7);
  for (int round = 0; round < 8; ++round) {
    const int delayMicroseconds = static_cast<int>(random() % 40000);
    SCOPED_TRACE("killed after " + std::to_string(delayMicroseconds) + " us");
    const std::string script = "'" + std::string(QUILLMAR_CLI_PATH) +
                               "' export --archive ALL.DAT --out out --jobs 4 2>/dev/null & usleep=" +
                               std::to_string(delayMicroseconds) +
                               "; sleep $(printf '0.%06d' $usleep); kill -" + (round % 2 ? "TERM" : "KILL") +
                               " $! 2>/dev/null; wait";
    RunCli({"-c", script}, Disc.Dir.Path(), {}, "/bin/sh");
    // A file that replaces another is renamed over it from a name of its own: kill -9 between the two can
    // leave that name, which the next export removes.
    ExpectWholeOrEarlier(Disc.Dir / "out", kEntries, "earlier", /*temporariesAllowed=*/true);
  }
  // A run to the end leaves exactly the files, and nothing of the runs before.
  const ProcessResult last =
      RunCli({"export", "--archive", "ALL.DAT", "--out", "out", "--jobs", "4"}, Disc.Dir.Path());
  EXPECT_EQ(last.ExitCode, 0);
  ExpectWholeOrEarlier(Disc.Dir / "out", kEntries, "no earlier file is left");
  EXPECT_EQ(FolderState(Disc.Dir / "out").size(), static_cast<std::size_t>(kEntries));
}

// Where the file system has no unnamed files, the temporaries are named; a stopping signal removes them.
int gNoUnnamedFiles(int dirFd, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::openat(dirFd, path, flags, mode);
}

TEST_F(ExportFolder, WithoutUnnamedFilesAStoppedExportRemovesItsTemporaries) {
  constexpr int kEntries = 60;
  WriteManyEntries("Quillmar.dat", kEntries);
  fs::create_directories(Disc.Dir / "out");
  for (int e = 0; e < kEntries; e += 2) Disc.Dir.Write("out/" + FileNameOf(e), std::string("earlier"));
  std::mt19937 random(11);
  int stopped = 0;
  for (int round = 0; round < 10; ++round) {
    const int delayMicroseconds = 2000 + static_cast<int>(random() % 30000);
    const int signal = round % 3 == 0 ? SIGINT : round % 3 == 1 ? SIGTERM : SIGHUP;
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delayMicroseconds) + " us");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TSysIo table;
      table.OpenAt = &gNoUnnamedFiles;
      SysIo() = table;
      std::ostringstream out, err;
      cli::TCliIo io{out, err, false, {}};
      const int code = cli::RunCli(
          {"export", "--archive", Disc.Archive.string(), "--catalog", (Disc.Dir / "Quillmar.dat").string(),
           "--out", (Disc.Dir / "out").string(), "--jobs", "3"},
          io);
      ::_exit(code);
    }
    ::usleep(static_cast<useconds_t>(delayMicroseconds));
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++stopped;
    ExpectWholeOrEarlier(Disc.Dir / "out", kEntries, "earlier");
  }
  EXPECT_GT(stopped, 0) << "every export ended before its signal: nothing was shown";
}

// A network file system reports a lost write when the file is closed: the entry fails, nothing is left.
int gLostOnClose(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}

TEST_F(ExportFolder, WriteLostOnCloseFailsTheEntryWithTheWriteMessage) {
  TSysIo table;
  table.Close = &gLostOnClose;
  const ProcessResult result = ExportOneEntryWith(table);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(WithoutTime(result.Err),
            "quillmar-cli: 1.1 Alpha: ｽﾄﾘｰﾑへの書き込みｴﾗｰ\nexported 0 of 1 entries to " +
                (Disc.Dir / "out").string() + ", 1 failed in T s\n");
  EXPECT_TRUE(fs::is_empty(Disc.Dir / "out"));
}

// A medium that fails while the archive is read: the entry's line names the error and what the system says
// of it.
ssize_t gArchiveReadFails(int fd, void* buffer, std::size_t count) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length > 0 && std::string(target, static_cast<std::size_t>(length)).ends_with("/ALL.DAT")) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

TEST_F(ExportFolder, ReadFailureOfTheArchiveNamesWhatTheSystemSays) {
  TSysIo table;
  table.Read = &gArchiveReadFails;
  const ProcessResult result = ExportOneEntryWith(table);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(WithoutTime(result.Err),
            "quillmar-cli: 1.1 Alpha: I/O ｴﾗｰ (5): Input/output error\n"
            "exported 0 of 1 entries to " +
                (Disc.Dir / "out").string() + ", 1 failed in T s\n");
  EXPECT_TRUE(fs::is_empty(Disc.Dir / "out"));
}

TEST_F(ExportFolder, NextExportRemovesOnlyTheTemporariesOfEndedRuns) {
  // The process id of a run that has ended.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  fs::create_directories(Disc.Dir / "out");
  const std::string stale = ".01-001 Alpha.bmp.quillmar-" + std::to_string(ended) + "-a1b2c3d4.tmp";
  const std::string running = ".01-001 Alpha.bmp.quillmar-1-a1b2c3d4.tmp";  // process 1 always runs
  const std::string foreign = ".01-001 Alpha.bmp.a1b2c3d4.tmp";
  for (const std::string& name : {stale, running, foreign})
    Disc.Dir.Write("out/" + name, std::string("part"));
  WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[S]"}, {Disc.Offset(0) + " Alpha"}});
  const ProcessResult result = RunCli({"export", "--archive", "ALL.DAT", "--out", "out"}, Disc.Dir.Path());
  EXPECT_EQ(result.ExitCode, 0);
  const auto state = FolderState(Disc.Dir / "out");
  EXPECT_EQ(state.count(stale), 0u);
  EXPECT_EQ(state.count(running), 1u);
  EXPECT_EQ(state.count(foreign), 1u);
  EXPECT_EQ(state.count("01-001 Alpha.bmp"), 1u);
}

TEST_F(ExportFolder, ParallelRunsShareTheArchiveAndOneFolder) {
  WriteManyEntries("Quillmar.dat", 60);
  // 40 renders and two exports into one folder at once: each run succeeds, each file is whole.
  const std::string cli = "'" + std::string(QUILLMAR_CLI_PATH) + "'";
  std::string script = "failed=0; pids=''; ";
  for (int i = 0; i < 40; ++i) {
    script += cli + " render --archive ALL.DAT --ref " + Disc.Offset(i % 3) + " -o r" + std::to_string(i) +
              ".bmp & pids=\"$pids $!\"; ";
  }
  script += cli + " export --archive ALL.DAT --out both --jobs 4 >/dev/null 2>e1 & pids=\"$pids $!\"; ";
  script += cli + " export --archive ALL.DAT --out both --jobs 4 >/dev/null 2>e2 & pids=\"$pids $!\"; ";
  script += "for p in $pids; do wait $p || failed=$((failed+1)); done; echo $failed";
  const ProcessResult result = RunCli({"-c", script}, Disc.Dir.Path(), {}, "/bin/sh");
  EXPECT_EQ(result.Out, "0\n") << result.Err << ReadFileBytes(Disc.Dir / "e1")
                               << ReadFileBytes(Disc.Dir / "e2");
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(ReadFileBytes(Disc.Dir / ("r" + std::to_string(i) + ".bmp")), ExpectedBmp(Disc.Offsets[i % 3]));
  ExpectWholeOrEarlier(Disc.Dir / "both", 60, "no earlier file");
  EXPECT_EQ(FolderState(Disc.Dir / "both").size(), 60u);

  // The viewer shares the archive with the commands; only an import holds it alone, and while it does the
  // command line can't read it, and says why.
  const int viewer = ::open(Disc.Archive.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(viewer, LOCK_SH | LOCK_NB), 0);
  const ProcessResult shared =
      RunCli({"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(0), "-o", "x.bmp"}, Disc.Dir.Path());
  ::close(viewer);
  EXPECT_EQ(shared.ExitCode, 0) << shared.Err;
  const int import = ::open(Disc.Archive.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(import, LOCK_EX | LOCK_NB), 0);
  const ProcessResult refused =
      RunCli({"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(0), "-o", "x.bmp"}, Disc.Dir.Path());
  ::close(import);
  EXPECT_EQ(refused.ExitCode, 3);
  EXPECT_EQ(refused.Err,
            "quillmar-cli: ﾌｧｲﾙ ALL.DAT は開けません\n"
            "quillmar-cli: in use by another program, such as an import\n");
}

TEST_F(ExportFolder, RecordsCutByTheEndOfTheArchiveAreWarnedAbout) {
  // The archive ends inside the last record's map.
  fs::resize_file(Disc.Archive, fs::file_size(Disc.Archive) - 10);
  WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[S]"},
                                           {Disc.Offset(0) + " Whole"},
                                           {Disc.Offset(2) + " Cut"},
                                           {Disc.Offset(0) + "&" + Disc.Offset(2) + " Pair"}});
  const ProcessResult exported = RunCli({"export", "--archive", "ALL.DAT", "--out", "out"}, Disc.Dir.Path());
  EXPECT_EQ(exported.ExitCode, 0);
  const std::string cut = "the record at offset " + Disc.Offset(2) +
                          " runs past the end of ALL.DAT; its missing bytes are drawn black";
  EXPECT_EQ(WithoutTime(exported.Err),
            "[1/3] 01-001 Whole.bmp\n"
            "quillmar-cli: warning: 1.2 Cut: " +
                cut +
                "\n"
                "[2/3] 01-002 Cut.bmp\n"
                "quillmar-cli: warning: 1.3 Pair: " +
                cut +
                "\n"
                "[3/3] 01-003 Pair.bmp\n"
                "exported 3 of 3 entries to out in T s\n");
  const ProcessResult rendered =
      RunCli({"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(2), "-o", "cut.bmp"}, Disc.Dir.Path());
  EXPECT_EQ(rendered.ExitCode, 0);
  EXPECT_EQ(rendered.Err, "quillmar-cli: warning: " + cut + "\n");
  EXPECT_EQ(ReadFileBytes(Disc.Dir / "cut.bmp"), ReadFileBytes(Disc.Dir / "out" / "01-002 Cut.bmp"));
}

TEST_F(ExportFolder, RecordsCutInsideAnImageAreWarnedAbout) {
  // The last record's map is cut 10 bytes short: by the end of the archive inside a whole image, or by the
  // end of an image that was cut short itself.
  const std::string archive = ReadFileBytes(Disc.Archive);
  const std::string iso = MakeIsoImage({{"ALL.DAT", archive}}, "CUT");
  const std::size_t padding = (2048 - archive.size() % 2048) % 2048;
  Disc.Dir.Write("whole.iso", iso);
  Disc.Dir.Write("short-archive.iso", MakeIsoImage({{"ALL.DAT", archive.substr(0, archive.size() - 10)}}, "CUT"));
  Disc.Dir.Write("short-image.iso", iso.substr(0, iso.size() - padding - 10));
  for (const std::string image : {"whole.iso", "short-archive.iso", "short-image.iso"}) {
    SCOPED_TRACE(image);
    const ProcessResult result =
        RunCli({"render", "--archive", image, "--ref", Disc.Offset(2), "-o", "out.bmp"}, Disc.Dir.Path());
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, image == "whole.iso"
                              ? ""
                              : "quillmar-cli: warning: the record at offset " + Disc.Offset(2) +
                                    " runs past the end of " + image +
                                    "/ALL.DAT; its missing bytes are drawn black\n");
  }
}

TEST_F(ExportFolder, CatalogueTextThatLosesEntriesIsWarnedAbout) {
  const std::string lf =
      "quillmar-cli: warning: c.dat has line ends of LF alone; only CR ends a line, so its "
      "lines run together\n";
  const std::string bom =
      "quillmar-cli: warning: c.dat begins with a UTF-8 byte order mark, which is read as "
      "part of its first line\n";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Warnings;
  } cases[] = {
      {"CR LF", "[S]\r\n" + Disc.Offset(0) + " A\r\n", ""},
      {"CR alone", "[S]\r" + Disc.Offset(0) + " A\r", ""},
      {"LF alone", "[S]\n" + Disc.Offset(0) + " A\n", lf},
      {"LF after the last CR LF", "[S]\r\n" + Disc.Offset(0) + " A\r\n\n", lf},
      {"byte order mark", "\xEF\xBB\xBF[S]\r\n" + Disc.Offset(0) + " A\r\n", bom},
      {"both", "\xEF\xBB\xBF[S]\n" + Disc.Offset(0) + " A\n", lf + bom},
      {"LF past the end of the text", "[S]\r\n" + Disc.Offset(0) + " A\r\n\x1A\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Disc.Dir.Write("c.dat", c.Bytes);
    const ProcessResult listed = RunCli({"list", "--catalog", "c.dat"}, Disc.Dir.Path());
    EXPECT_EQ(listed.ExitCode, 0);
    EXPECT_EQ(listed.Err, c.Warnings);
    const ProcessResult exported =
        RunCli({"export", "--archive", "ALL.DAT", "--catalog", "c.dat", "--out", "out"}, Disc.Dir.Path());
    EXPECT_EQ(exported.Err.substr(0, c.Warnings.size()), c.Warnings);
    EXPECT_EQ(exported.Err.find("warning", c.Warnings.size()), std::string::npos);
  }
}

}  // namespace
}  // namespace quillmar::testing
