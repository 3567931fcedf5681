// The archive's journal and locks as the command line meets them: an interrupted import is undone (or its
// journal refused) with the journal named, a dry run writes nothing ever, an import writes without the lock
// only on the user's word, the readers warn while a journal lies beside the archive, and an import started
// while an export reads fails at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "cli/cli.h"
#include "export/bmp_writer.h"
#include "import/archive_journal.h"
#include "platform/sys_io.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

constexpr Color15 kWhite = 0x7FFF;

class ArchiveJournalCommand : public ::testing::Test {
 protected:
  TFixtureDisc Disc{{CellPicture(2, 2, 1), CellPicture(3, 1, 2)}};
  std::string Journal = (Disc.Dir / "ALL.DAT.import-journal").string();
  std::string Edit = (Disc.Dir / "edit.bmp").string();
  std::string Before;

  void SetUp() override {
    WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[S]"}, {Disc.Offset(0) + " One"}, {Disc.Offset(1) + " Two"}});
    TBitmap15 edited = DrawInProcess(Disc.Archive, {Disc.Offsets[1]});
    edited.Fill(0, 0, 4, 4, kWhite);
    WriteBmpFile(edited, Edit);
    Before = ReadFileBytes(Disc.Archive);
  }

  // The journal that an import of new bytes at position writes, the archive as it was.
  void WriteJournalOf(std::int64_t position, std::vector<std::uint8_t> newBytes,
                      const fs::path& archive = fs::path()) const {
    const fs::path path = archive.empty() ? Disc.Archive : archive;
    const std::vector<std::uint8_t> old(
        Before.begin() + position, Before.begin() + position + static_cast<std::ptrdiff_t>(newBytes.size()));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
      const TJournalPlace place(fd, path.string(), "ALL.DAT");
      WriteJournal(place, static_cast<std::int64_t>(Before.size()), {{position, old, std::move(newBytes)}});
    }
    ::close(fd);
  }
  // The archive with bytes at position overwritten, as a kill in the middle of an import leaves it.
  void Overwrite(std::int64_t position, const std::vector<std::uint8_t>& bytes) const {
    std::string now = Before;
    std::copy(bytes.begin(), bytes.end(), now.begin() + position);
    Disc.Dir.Write("ALL.DAT", now);
  }
  ProcessResult ImportEdit(std::vector<std::string> extra = {},
                           const std::string& archive = "ALL.DAT") const {
    // Quiet: the lines of the journal and the summary only, not the changed file's.
    std::vector<std::string> args = {"import",       "--archive", archive,  "--ref",
                                     Disc.Offset(1), Edit,        "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, Disc.Dir.Path());
  }
};

TEST_F(ArchiveJournalCommand, AnInterruptedImportIsUndoneOrItsJournalRefusedWithTheJournalNamed) {
  const std::int64_t at = Disc.Offsets[1] + 10;
  const std::vector<std::uint8_t> news(300, 0xA5);
  const std::string summary = "import: 0 unchanged, 1 changed, 0 refused\n";

  // Killed while the archive was written, or while the journal was (the archive not touched yet).
  const struct {
    const char* Name;
    std::function<void()> Setup;
    std::string Said;
  } cases[] = {
      {"whole", [&] { Overwrite(at, std::vector<std::uint8_t>(news.begin(), news.begin() + 100)); },
       "import: an interrupted import was found in ALL.DAT.import-journal and undone; ALL.DAT is as it was "
       "before it\n"},
      {"cut", [&] { fs::resize_file(Journal, fs::file_size(Journal) - 9); },
       "import: the journal ALL.DAT.import-journal of an import that was cut short before it changed ALL.DAT "
       "was removed\n"},
  };
  ProcessResult result;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Disc.Dir.Write("ALL.DAT", Before);
    WriteJournalOf(at, news);
    c.Setup();
    result = ImportEdit();
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, c.Said + summary);
    EXPECT_FALSE(fs::exists(Journal));
    EXPECT_EQ(ImportEdit().Err, "import: 1 unchanged, 0 changed, 0 refused\n") << "the edit is in";
  }

  // Damaged, and reached through a link: the message names the journal at the archive's real path.
  Disc.Dir.Write("ALL.DAT", Before);
  WriteJournalOf(at, news);
  std::string damaged = ReadFileBytes(Journal);
  damaged[damaged.size() / 2] ^= 1;
  Disc.Dir.Write("ALL.DAT.import-journal", damaged);
  fs::create_directory(Disc.Dir / "link");
  fs::create_symlink("../ALL.DAT", Disc.Dir / "link/game.dat");
  const std::string real = fs::canonical(Disc.Archive).string() + ".import-journal";
  result = ImportEdit({}, "link/game.dat");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err,
            "quillmar-cli: the import journal " + real +
                " is damaged (its checksum does not match), so link/game.dat may hold a half-done "
                "import; import stopped and kept the journal as " +
                real + ".damaged\n");
  EXPECT_EQ(ReadFileBytes(Disc.Archive), Before);
  EXPECT_FALSE(fs::exists(Disc.Dir / "link/game.dat.import-journal"));
  EXPECT_EQ(ReadFileBytes(real + ".damaged"), damaged);
}

// The archive's bytes and its time of change, as a dry run must leave them.
struct TArchiveState {
  std::string Bytes;
  struct timespec Changed = {};
  bool operator==(const TArchiveState& o) const {
    return Bytes == o.Bytes && Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
  }
};

TArchiveState StateOf(const fs::path& path) {
  struct stat info = {};
  ::stat(path.c_str(), &info);
  return {ReadFileBytes(path), info.st_mtim};
}

TEST_F(ArchiveJournalCommand, ADryRunWritesNothingEverAndStopsWhereAJournalMustBeUndoneFirst) {
  const std::int64_t at = Disc.Offsets[1] + 10;
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  const struct {
    const char* Name;
    std::function<void()> Setup;
  } cases[] = {
      {"no journal", [] {}},
      {"a whole journal, the archive mixed",
       [&] {
         WriteJournalOf(at, std::vector<std::uint8_t>(300, 0xA5));
         Overwrite(at, std::vector<std::uint8_t>(100, 0xA5));
       }},
      {"a forged journal past the end", [&] { WriteJournalOf(std::int64_t{10} << 30, {}); }},
      {"a forged journal at 2^63",
       [&] {
         const int fd = ::open(Disc.Archive.c_str(), O_RDONLY | O_CLOEXEC);
         const TJournalPlace place(fd, Disc.Archive.string(), "ALL.DAT");
         WriteJournal(place, static_cast<std::int64_t>(Before.size()),
                      {{std::int64_t{0x7FFFFFFFFFFFFFF0}, {1, 2}, {3, 4}}});
         ::close(fd);
       }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Journal.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Disc.Dir.Write("ALL.DAT", Before);
    fs::remove(Journal);
    c.Setup();
    ASSERT_EQ(::utimensat(AT_FDCWD, Disc.Archive.c_str(), old, 0), 0);
    const TArchiveState before = StateOf(Disc.Archive);
    const bool journal = fs::exists(fs::symlink_status(Journal));
    const std::string journalBytes = journal && fs::is_regular_file(Journal) ? ReadFileBytes(Journal) : "";
    const ProcessResult result = ImportEdit({"--dry-run"});
    EXPECT_TRUE(StateOf(Disc.Archive) == before);
    if (!journal) {
      EXPECT_EQ(result.ExitCode, 0);
      EXPECT_EQ(result.Err, "import: 0 unchanged, 1 changed, 0 refused (dry run: nothing written)\n");
      continue;
    }
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(
        result.Err,
        "quillmar-cli: the import journal ALL.DAT.import-journal shows that an import into ALL.DAT was cut "
        "short; undo it first with an import without --dry-run (this dry run wrote nothing)\n");
    EXPECT_TRUE(fs::exists(fs::symlink_status(Journal)));
    if (!journalBytes.empty()) {
      EXPECT_EQ(ReadFileBytes(Journal), journalBytes);
    }
    EXPECT_FALSE(fs::exists(Journal + ".damaged"));
  }
}

int gFlockError = 0;
int FailingFlock(int, int) {
  errno = gFlockError;
  return -1;
}

// Where the file system can't lock, two imports at once would mix their pictures: import writes only when
// the user gives --no-lock; the readers go on without the lock.
TEST_F(ArchiveJournalCommand, WithoutLocksImportWritesOnlyOnTheUsersWord) {
  for (const int error : {ENOLCK, EOPNOTSUPP}) {
    SCOPED_TRACE(error);
    Disc.Dir.Write("ALL.DAT", Before);
    gFlockError = error;
    TSysIo io = SysIo();
    io.Flock = &FailingFlock;
    const TSysIoOverride failing(io);
    const auto run = [&](std::vector<std::string> args) {
      std::ostringstream out;
      std::ostringstream err;
      cli::TCliIo cliIo{out, err, false, {}};
      const int code = cli::RunCli(args, cliIo);
      return std::make_pair(code, err.str());
    };
    const std::string archive = Disc.Archive.string();
    const std::vector<std::string> import = {"import",       "--archive", archive,  "--ref",
                                             Disc.Offset(1), Edit,        "--quiet"};
    auto [code, err] = run(import);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(err,
              "quillmar-cli: " + archive +
                  " can't be locked (its file system has no locks), so import can't keep other programs out "
                  "while it writes; give --no-lock if no other program uses it\n");
    EXPECT_EQ(ReadFileBytes(Disc.Archive), Before);

    std::tie(code, err) = run({"import", "--archive", archive, "--ref", Disc.Offset(1), Edit, "--dry-run"});
    EXPECT_EQ(code, 0);
    std::tie(code, err) =
        run({"render", "--archive", archive, "--ref", Disc.Offset(1), "-o", (Disc.Dir / "r.bmp").string()});
    EXPECT_EQ(code, 0) << err;

    std::vector<std::string> promised = import;
    promised.push_back("--no-lock");
    std::tie(code, err) = run(promised);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, "import: 0 unchanged, 1 changed, 0 refused\n");
    EXPECT_NE(ReadFileBytes(Disc.Archive), Before);
  }
}

TEST_F(ArchiveJournalCommand, ReadersWarnOnceWhileTheJournalOfAnInterruptedImportLiesBesideTheArchive) {
  WriteJournalOf(Disc.Offsets[1] + 10, std::vector<std::uint8_t>(300, 0xA5));
  fs::create_directory(Disc.Dir / "link");
  fs::create_symlink("../ALL.DAT", Disc.Dir / "link/game.dat");
  const std::string real = fs::canonical(Disc.Archive).string() + ".import-journal";
  // Another name of the file in another folder, whose mark names the journal, as an import through the
  // first name leaves it.
  fs::create_directory(Disc.Dir / "other");
  fs::create_hard_link(Disc.Archive, Disc.Dir / "other/ALL.DAT");
  ASSERT_EQ(::setxattr(Disc.Archive.c_str(), "user.quillmar.import-journal", real.data(), real.size(), 0), 0);
  const auto warning = [](const std::string& archive, const std::string& journal) {
    return "quillmar-cli: warning: an import into " + archive + " was cut short and left its journal " +
           journal + ", so " + archive + " may hold a half-done import; run import to finish undoing it\n";
  };
  const struct {
    std::vector<std::string> Args;
    std::string Warning;
  } cases[] = {
      {{"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(0), "-o", "r.bmp"},
       warning("ALL.DAT", "ALL.DAT.import-journal")},
      {{"render", "--archive", "link/game.dat", "--ref", Disc.Offset(0), "-o", "r.bmp"},
       warning("link/game.dat", real)},
      {{"render", "--archive", "other/ALL.DAT", "--ref", Disc.Offset(0), "-o", "r.bmp"},
       warning("other/ALL.DAT", real)},
      {{"export", "--archive", ".", "--out", "out"}, warning("./ALL.DAT", "./ALL.DAT.import-journal")},
      {{"extract", "--archive", "ALL.DAT", "-o", "copy.dat"}, warning("ALL.DAT", "ALL.DAT.import-journal")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[2]);
    const ProcessResult result = RunCli(c.Args, Disc.Dir.Path());
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err.substr(0, result.Err.find('\n') + 1), c.Warning);
    EXPECT_EQ(result.Err.find("warning", c.Warning.size()), std::string::npos) << result.Err;
    EXPECT_TRUE(fs::exists(Journal));
  }
  // Once the import has undone it, nothing is left to warn about.
  ASSERT_EQ(ImportEdit().ExitCode, 0);
  EXPECT_EQ(RunCli(cases[0].Args, Disc.Dir.Path()).Err, "");
}

// The export's first write of a file waits until the test lets it go on: the export is then half done.
int gStarted = -1;
int gGoOn = -1;
ssize_t WriteAfterTheGoAhead(int fd, const struct iovec* pieces, int count) {
  if (gStarted >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t sent = ::write(gStarted, &byte, 1);
    char go = 0;
    [[maybe_unused]] ssize_t got = ::read(gGoOn, &go, 1);
    gStarted = -1;
  }
  return ::writev(fd, pieces, count);
}

// Runs an export of the disc into "during" with one job and runs meanwhile while its first file is being
// written (its first entry read, its second not yet); the export's exit status.
int ExportWithPauseAtFirstWrite(const TFixtureDisc& disc, const std::function<void()>& meanwhile) {
  int started[2];
  int goOn[2];
  if (::pipe(started) != 0 || ::pipe(goOn) != 0) throw std::runtime_error("no pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("no fork");
  if (child == 0) {
    gStarted = started[1];
    gGoOn = goOn[0];
    TSysIo io = SysIo();
    io.Writev = &WriteAfterTheGoAhead;
    const TSysIoOverride waiting(io);
    std::ostringstream out;
    std::ostringstream err;
    cli::TCliIo cliIo{out, err, false, {}};
    const std::string dir = disc.Dir.Path().string();
    ::_exit(cli::RunCli({"export", "--archive", dir + "/ALL.DAT", "--catalog", dir + "/Quillmar.dat", "--out",
                         dir + "/during", "--jobs", "1"},
                        cliIo));
  }
  char byte = 0;
  const bool paused = ::read(started[0], &byte, 1) == 1;
  if (paused) meanwhile();
  const char go = 1;
  [[maybe_unused]] const ssize_t sent = ::write(goOn[1], &go, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (const int fd : {started[0], started[1], goOn[0], goOn[1]}) ::close(fd);
  if (!paused) throw std::runtime_error("the export never wrote");
  return status;
}

// An export holds the archive from its first read to its last: an import started meanwhile fails at once,
// and an archive put in its place meanwhile is not read: the export's pictures are all of the one archive
// it began with.
TEST_F(ArchiveJournalCommand, AnExportReadsOneArchiveWhateverHappensToItsNameMeanwhile) {
  ASSERT_EQ(RunCli({"export", "--archive", "ALL.DAT", "--out", "expected"}, Disc.Dir.Path()).ExitCode, 0);
  const TFixtureDisc other{{CellPicture(2, 2, 7), CellPicture(3, 1, 9)}};
  ASSERT_EQ(other.Offsets, Disc.Offsets);
  const struct {
    const char* Name;
    std::function<void(ProcessResult&)> Meanwhile;
  } cases[] = {
      {"an import started", [&](ProcessResult& import) { import = ImportEdit(); }},
      {"another archive renamed over its name",
       [&](ProcessResult&) {
         fs::copy_file(other.Archive, Disc.Dir / "other.dat");
         fs::rename(Disc.Dir / "other.dat", Disc.Archive);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Disc.Dir.Write("ALL.DAT", Before);
    fs::remove_all(Disc.Dir / "during");
    ProcessResult import;
    const int status = ExportWithPauseAtFirstWrite(Disc, [&] { c.Meanwhile(import); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(Disc.Dir / "expected")) {
      ++files;
      EXPECT_EQ(ReadFileBytes(Disc.Dir / "during" / entry.path().filename()), ReadFileBytes(entry.path()))
          << entry.path();
    }
    EXPECT_EQ(files, 2);
    if (std::string(c.Name) == "an import started") {
      EXPECT_EQ(import.ExitCode, 3);
      EXPECT_EQ(
          import.Err,
          "quillmar-cli: ALL.DAT is in use (by the viewer or another command); import needs it alone\n");
      EXPECT_EQ(ReadFileBytes(Disc.Archive), Before);
      // Once the export is done, the import goes in.
      EXPECT_EQ(ImportEdit().ExitCode, 0);
    }
  }
}

}  // namespace
}  // namespace quillmar::testing
