/*
 * Drive tables are built from a made-up mount table, dosdevices folder and label folder, and their
 * letters, kinds, labels and roots are compared with what is expected. TDriveFixture lays out the
 * three sources in a temporary folder; a TDriveTable reads them when it is constructed, so a test
 * prepares them first and builds a new table after a change. The tables then serve to find the
 * start drive for a folder and the archive on a drive. Two tests change the process's locale or
 * environment and put it back before they end.
 */
#include "disc/drive_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disc/archive_location.h"
#include "support/disc_images.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;

// One mountinfo line; the mount point and the source as the kernel writes them (escapes included).
std::string MountLine(const std::string& mountPoint, const std::string& type, const std::string& source) {
  // Counts on across calls and tests, so no two lines share a mount ID or a device number.
  static int id = 20;
  ++id;
  // Fields of /proc/self/mountinfo: ID, parent, device, root within the file system, mount point,
  // options, optional fields, a lone hyphen, type, source, options. The first call, for "/" on
  // ext4, gives "21 1 0:21 / / rw,relatime shared:1 - ext4 /dev/vda1 rw".
  return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + mountPoint + " rw,relatime shared:1 - " +
         type + " " + source + " rw\n";
}

// A mount table, a dosdevices folder and a label folder of the test's own, in a fresh folder whose real
// path is Base.
class TDriveFixture {
 public:
  // The real path is taken so that expected roots agree with resolved folders even where the
  // temporary folder is reached through a link. Dir has to be declared before Base, as members are
  // initialised in the order of their declaration.
  TDriveFixture() : Base(fs::canonical(Dir.Path())) {
    fs::create_directory(Base / "dosdevices");
    fs::create_directory(Base / "by-label");
    Sources.MountInfoPath = (Base / "mountinfo").string();
    Sources.DosDevicesDir = (Base / "dosdevices").string();
    Sources.ByLabelDir = (Base / "by-label").string();
  }

  // Replaces the whole table. Until the first call there is no mountinfo file, which gives a table
  // without mounts.
  void SetMounts(const std::string& text) { Dir.Write("mountinfo", text); }
  // A folder inside the fixture, made with its parents.
  fs::path Folder(const std::string& relative) {
    fs::create_directories(Base / relative);
    return Base / relative;
  }
  // Links a drive entry to its folder. The target need not exist, and the entry's name is taken as
  // given, so odd names can be tried as well.
  void Substitute(const std::string& entry, const fs::path& target) {
    fs::create_directory_symlink(target, Base / "dosdevices" / entry);
  }

  TTempDir Dir;
  fs::path Base;
  DriveTableSources Sources;
};

// Root comes before Kind here, while DriveInfo has Kind first, so rows can't be copied from one to
// the other.
struct TExpectedDrive {
  char Letter;
  std::string Root;
  DriveKind Kind;
  std::string Label;
  std::string NetworkName;
  bool Substituted;
};

void ExpectDrives(const TDriveTable& table, const std::vector<TExpectedDrive>& expected) {
  // Ends the helper when the counts differ, before the loop could index past the shorter list.
  // Drives are compared by position, so their order is checked too.
  ASSERT_EQ(table.Drives().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DriveInfo& drive = table.Drives()[i];
    SCOPED_TRACE(std::string("drive ") + expected[i].Letter);
    EXPECT_EQ(drive.Letter, expected[i].Letter);
    EXPECT_EQ(drive.Root, expected[i].Root);
    EXPECT_EQ(drive.Kind, expected[i].Kind);
    EXPECT_EQ(drive.Label, expected[i].Label);
    EXPECT_EQ(drive.NetworkName, expected[i].NetworkName);
    EXPECT_EQ(drive.Substituted, expected[i].Substituted);
  }
}

// A mount table as a desktop has it: pseudo file systems, system folders, discs, shares and removable
// media, in an order that is not the order of the letters.
std::string DesktopMounts(const std::string& sr0) {
  // Of these 17 mounts ten become drives. The pseudo file systems, /home, /run, /dev/shm and the
  // autofs point get no letter, although /home/alice/iso below /home does. "\\040" puts the
  // kernel's escape for a blank into the table, to be decoded into "My Stick".
  return MountLine("/proc", "proc", "proc") + MountLine("/", "ext4", "/dev/vda1") +
         MountLine("/sys", "sysfs", "sysfs") + MountLine("/dev/shm", "tmpfs", "tmpfs") +
         MountLine("/run", "tmpfs", "tmpfs") + MountLine("/home", "ext4", "/dev/vda2") +
         MountLine("/media/alice/GAME", "iso9660", sr0) + MountLine("/net/share", "cifs", "//Server/Share") +
         MountLine("/mnt/auto", "autofs", "systemd-1") + MountLine("/mnt/usb", "vfat", "/dev/sdb1") +
         MountLine("/run/media/bob/My\\040Stick", "ext4", "/dev/sdc1") +
         MountLine("/media/alice/scratch", "tmpfs", "tmpfs") +
         MountLine("/media/alice/floppy", "vfat", "/dev/fd0") +
         MountLine("/home/alice/iso", "fuse.fuseiso", "fuseiso") +
         MountLine("/srv/nfs", "nfs4", "host:/export") + MountLine("/sys/fs/cgroup", "cgroup2", "cgroup2") +
         MountLine("/media/alice", "ext4", "/dev/sdd1");
}

TEST(DriveTableTest, MountsTakeLettersFromDInMountTableOrder) {
  TDriveFixture fixture;
  // An ordinary empty file plays the disc device. The label is found by following the links in
  // by-label to the mount's source, so the file has to exist under the same path in both places.
  fixture.Dir.Write("sr0", "");
  const fs::path sr0 = fixture.Base / "sr0";
  // The link's name holds the blanks as the literal characters \x20, the way udev writes them.
  // Decoded it reads "GAME DISC 1", which is preferred to the mount folder's name, GAME.
  fs::create_symlink(sr0, fixture.Base / "by-label" / "GAME\\x20DISC\\x201");
  fixture.SetMounts(DesktopMounts(sr0.string()));

  // A mount one level below a user's folder in /media or /run/media is labelled with its folder's
  // name; /mnt/usb, /media/alice and the fuse mount have no label. Kinds follow the type or the
  // source: vfat is a fixed disk on /dev/sdb1 but a diskette on /dev/fd0, and tmpfs under /media
  // is a RAM disk. Network drives keep their source as written, capitals included.
  ExpectDrives(TDriveTable(fixture.Sources),
               {
                   {'c', "/", DriveKind::Fixed, "", "", false},
                   {'d', "/media/alice/GAME", DriveKind::CdRom, "GAME DISC 1", "", false},
                   {'e', "/net/share", DriveKind::Network, "", "//Server/Share", false},
                   {'f', "/mnt/usb", DriveKind::Fixed, "", "", false},
                   {'g', "/run/media/bob/My Stick", DriveKind::Fixed, "My Stick", "", false},
                   {'h', "/media/alice/scratch", DriveKind::RamDisk, "scratch", "", false},
                   {'i', "/media/alice/floppy", DriveKind::Diskette, "floppy", "", false},
                   {'j', "/home/alice/iso", DriveKind::CdRom, "", "", false},
                   {'k', "/srv/nfs", DriveKind::Network, "", "host:/export", false},
                   {'l', "/media/alice", DriveKind::Fixed, "", "", false},
               });
}

TEST(DriveTableTest, SubstitutedDrivesComeBeforeMountsAndOverrideC) {
  TDriveFixture fixture;
  const fs::path sample = fixture.Folder("sample");
  // Takes c: away from "/", which then has no letter at all rather than moving on to the next one.
  fixture.Substitute("c:", sample);
  fixture.Substitute("e:", fixture.Folder("other"));
  // The capital is folded: the drive is q.
  fixture.Substitute("Q:", sample);
  // Entries that are no drives: a plain file, a dangling link, a link to a file, names of other shapes.
  fixture.Dir.Write("dosdevices/x:", "");
  fs::create_directory_symlink(fixture.Base / "gone", fixture.Base / "dosdevices" / "y:");
  fs::create_symlink(fixture.Dir.Write("file", ""), fixture.Base / "dosdevices" / "z:");
  fixture.Folder("dosdevices/ab:");
  fixture.Folder("dosdevices/m");
  fixture.Folder("dosdevices/1:");
  fixture.SetMounts(MountLine("/", "ext4", "/dev/vda1") + MountLine("/media/u/A", "udf", "/dev/sr0") +
                    MountLine("/media/u/B", "udf", "/dev/sr1"));

  const TDriveTable table(fixture.Sources);
  // The mounts fill the letters that the links leave free, so the second disc goes to f because e
  // is taken. Substituted drives have no label.
  ExpectDrives(table, {
                          {'c', sample.string(), DriveKind::Fixed, "", "", true},
                          {'d', "/media/u/A", DriveKind::CdRom, "A", "", false},
                          {'e', (fixture.Base / "other").string(), DriveKind::Fixed, "", "", true},
                          {'f', "/media/u/B", DriveKind::CdRom, "B", "", false},
                          {'q', sample.string(), DriveKind::Fixed, "", "", true},
                      });
  // Both cases give the same pointer, the entry inside the table and not a copy.
  EXPECT_EQ(table.Find('Q'), table.Find('q'));
  EXPECT_EQ(table.Find('q')->Letter, 'q');
  EXPECT_EQ(table.Find('x'), nullptr);
}

// Missing sources are not an error: construction succeeds. The table then lacks even c:, since "/"
// has a letter only through its line in the mount table.
TEST(DriveTableTest, UnreadableSourcesGiveNoDrives) {
  DriveTableSources sources;
  sources.MountInfoPath = "/nonexistent/mountinfo";
  sources.DosDevicesDir = "/nonexistent/dosdevices";
  sources.ByLabelDir = "/nonexistent/by-label";
  const TDriveTable table(sources);
  EXPECT_TRUE(table.Drives().empty());
  EXPECT_EQ(table.StartDrive("/"), std::nullopt);
}

TEST(DriveTableTest, ItemTexts) {
  struct TCase {
    DriveInfo Drive;
    std::string Text;
  };
  // The whole text is put in lower case. A network drive shows its share and ignores its label, a
  // diskette shows neither brackets nor label although it has one, and an empty label still gets
  // its brackets.
  const TCase cases[] = {
      {{'c', DriveKind::Fixed, "/", "", "", false}, "c: []"},
      {{'D', DriveKind::CdRom, "/media/u/GAME", "GAME Disc", "", false}, "d: [game disc]"},
      {{'a', DriveKind::Diskette, "/media/u/floppy", "FLOPPY", "", false}, "a:"},
      {{'n', DriveKind::Network, "/net", "ignored", "//Server/Share", false}, "n: [//server/share]"},
      {{'r', DriveKind::RamDisk, "/mnt/ram", "", "", false}, "r: []"},
      {{'q', DriveKind::Fixed, "/tmp/sample", "", "", true}, "q: []"},
  };
  for (const TCase& c : cases) EXPECT_EQ(DriveItemText(c.Drive), c.Text);
}

// A Latin-1 locale, in which \xC9 (É) and \xE9 (é) are letters, made with localedef into folder and set for
// the character classes while the object lives; Made is false when the system can't make it.
class TLatin1Locale {
 public:
  // A null pointer asks for the current setting without changing it. It is copied into a string
  // before anything else, because later calls to setlocale may overwrite the text returned.
  explicit TLatin1Locale(const fs::path& folder) : Saved_(std::setlocale(LC_CTYPE, nullptr)) {
    const std::string command =
        "localedef -i fr_FR -f ISO-8859-1 '" + (folder / "fr_FR.ISO-8859-1").string() + "' >/dev/null 2>&1";
    // Leaves Made false with the locale untouched; the destructor runs all the same and sets the
    // saved name again.
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", folder.c_str(), 1);
    // LOCPATH, set just before, is where glibc looks for locale folders, so the new one is found
    // without being installed.
    Made = std::setlocale(LC_CTYPE, "fr_FR.ISO-8859-1") != nullptr;
  }
  // Puts the character classes back when the test ends, also when a skip or a failed ASSERT leaves
  // it early. The locale belongs to the whole process, so tests that run later would see it
  // otherwise.
  ~TLatin1Locale() {
    std::setlocale(LC_CTYPE, Saved_.c_str());
    ::unsetenv("LOCPATH");
  }
  // To be checked by the user of the object, as the constructor reports a failure in no other way.
  bool Made = false;

 private:
  std::string Saved_;
};

// A drive's name is one ASCII letter and a colon: no locale makes another byte a drive letter, so
// "--archive É:" names the file É: rather than a drive é: that the table can't have.
TEST(DriveTableTest, ADriveNameIsOneAsciiLetterWhateverTheLocale) {
  TDriveFixture fixture;
  // A valid link to a real folder, so the letter's byte is the one reason for leaving it out of
  // the table.
  fixture.Substitute("\xC9:", fixture.Folder("accented"));
  fixture.Substitute("q:", fixture.Folder("plain"));
  // Besides other shapes, the names try the bytes next to the letters: @ and [ stand just before A
  // and after Z, the backquote and { just before a and after z.
  const struct {
    const char* Name;
    bool Drive;
  } cases[] = {{"d:", true},     {"D:", true},     {"a:", true},  {"Z:", true},
               {"@:", false},    {"[:", false},    {"`:", false}, {"{:", false},
               {"\xC9:", false}, {"\xE9:", false}, {"1:", false}, {"d", false},
               {"dd:", false},   {"d:/", false},   {":", false},  {"", false}};
  // Run once in each locale. It builds its table anew each time, since the entries' names are
  // judged when the table is constructed.
  const auto check = [&] {
    for (const auto& c : cases) EXPECT_EQ(IsDriveName(c.Name), c.Drive) << c.Name;
    const TDriveTable table(fixture.Sources);
    ASSERT_EQ(table.Drives().size(), 1u);
    EXPECT_EQ(table.Drives()[0].Letter, 'q');
    // What is no drive name is taken as a file's path and comes back unchanged, both as text and
    // as path.
    const ArchiveLocation accented = ResolveArchive("\xC9:", fixture.Sources);
    EXPECT_EQ(accented.Text, "\xC9:");
    EXPECT_EQ(accented.RealPath, "\xC9:");
    // A drive name resolves to the archive's path on that drive even though the folder is empty;
    // the letter is put in lower case.
    const ArchiveLocation upper = ResolveArchive("Q:", fixture.Sources);
    EXPECT_EQ(upper.Text, "q:\\ALL.DAT");
    EXPECT_EQ(upper.RealPath, (fixture.Base / "plain" / "ALL.DAT").string());
  };
  {
    SCOPED_TRACE("the C locale");
    check();
  }
  const TLatin1Locale latin1(fixture.Base);
  // Skipped only after the C locale has been checked, so that part counts on systems without
  // localedef.
  if (!latin1.Made) GTEST_SKIP() << "no Latin-1 locale could be made (localedef, package locales)";
  // Makes sure the locale is really in force: if \xC9 were no letter here, the second run would
  // prove no more than the first.
  ASSERT_TRUE(std::isalpha(0xC9));
  SCOPED_TRACE("a Latin-1 locale");
  check();
}

TEST(DriveTableTest, StartDriveIsTheLongestLeadingRoot) {
  TDriveFixture fixture;
  const fs::path disc = fixture.Folder("disc/inner/deep");
  const fs::path sub = fixture.Folder("sub/folder");
  fixture.Folder("disc2");
  fixture.Folder("outer/more");
  // A second way into disc, to show that the working folder is resolved before it is compared with
  // the roots.
  fs::create_directory_symlink(fixture.Base / "disc", fixture.Base / "link");
  fixture.Substitute("s:", fixture.Base / "sub");  // same folder as the share mounted there
  fixture.Substitute("t:", fixture.Base / "sub" / "folder");
  fixture.SetMounts(MountLine("/", "ext4", "/dev/vda1") +
                    MountLine((fixture.Base / "disc").string(), "iso9660", "/dev/sr0") +
                    MountLine((fixture.Base / "disc/inner").string(), "udf", "/dev/sr1") +
                    MountLine((fixture.Base / "sub").string(), "nfs", "host:/sub"));
  const TDriveTable table(fixture.Sources);
  // Pins down which mount has which letter, on which the cases below rest. The substituted s: and
  // t: take no letter from the mounts, so these go on as d, e and f after "/" at c.
  ASSERT_EQ(table.Find('d')->Root, (fixture.Base / "disc").string());
  ASSERT_EQ(table.Find('e')->Root, (fixture.Base / "disc/inner").string());
  ASSERT_EQ(table.Find('f')->Root, (fixture.Base / "sub").string());

  struct TCase {
    std::string Cwd;
    char Drive;
  };
  // For disc/inner/deep the roots "/", disc and disc/inner all lead to it, and the longest gives
  // e. A root must end where a folder's name ends, so disc is no root of disc2, which falls back
  // to c. A trailing slash changes nothing.
  const TCase cases[] = {
      {(fixture.Base / "disc").string(), 'd'},
      {(fixture.Base / "disc/").string(), 'd'},
      {(fixture.Base / "disc/inner/deep").string(), 'e'},
      {(fixture.Base / "link/inner").string(), 'e'},
      {(fixture.Base / "link").string(), 'd'},
      {(fixture.Base / "disc2").string(), 'c'},  // a common prefix of names is no common folder
      {(fixture.Base / "sub").string(), 's'},    // the substituted drive wins the tie
      {(fixture.Base / "sub/folder").string(), 't'},
      {"/", 'c'},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Cwd);
    EXPECT_EQ(table.StartDrive(c.Cwd), c.Drive);
  }

  // Without a drive at "/" a folder outside every root has no start drive.
  fixture.SetMounts(MountLine((fixture.Base / "disc").string(), "iso9660", "/dev/sr0"));
  // A new table, as the one above was built from the old mounts. The links s: and t: are still
  // there, but neither leads to outer/more.
  const TDriveTable noRoot(fixture.Sources);
  EXPECT_EQ(noRoot.StartDrive((fixture.Base / "outer/more").string()), std::nullopt);
  EXPECT_EQ(noRoot.StartDrive((fixture.Base / "disc").string()), 'd');
}

TEST(DriveTableTest, ArchiveIsFoundWithoutRegardToCase) {
  TDriveFixture fixture;
  const fs::path lower = fixture.Folder("lower");
  fixture.Dir.Write("lower/all.dat", "x");
  const fs::path both = fixture.Folder("both");
  // With both spellings present the upper-case name is the one to be chosen.
  fixture.Dir.Write("both/all.dat", "x");
  fixture.Dir.Write("both/ALL.DAT", "x");
  const fs::path folder = fixture.Folder("folder");
  fixture.Folder("folder/ALL.DAT");
  const fs::path folderLower = fixture.Folder("folderlower");
  // In mixed case, so it can be met only by the search without regard to case, unlike the ALL.DAT
  // folder above.
  fixture.Folder("folderlower/All.Dat");
  const fs::path empty = fixture.Folder("empty");
  const fs::path linked = fixture.Folder("linked");
  // A link counts by what it leads to, here a regular file, and the path reported stays that of
  // the link.
  fs::create_symlink(lower / "all.dat", linked / "ALL.DAT");
  fixture.Substitute("a:", lower);
  fixture.Substitute("b:", both);
  fixture.Substitute("f:", folder);
  fixture.Substitute("g:", folderLower);
  fixture.Substitute("h:", empty);
  fixture.Substitute("l:", linked);
  const TDriveTable table(fixture.Sources);

  struct TCase {
    char Letter;
    std::string RealPath;
    bool Exists;
  };
  // Without a usable file the path ends in the upper-case ALL.DAT, whatever else is in the folder,
  // and just the existence check tells the difference. An unknown letter gives an empty path.
  const TCase cases[] = {
      {'a', (lower / "all.dat").string(), true},
      {'A', (lower / "all.dat").string(), true},
      {'b', (both / "ALL.DAT").string(), true},
      {'f', (folder / "ALL.DAT").string(), false},       // a folder of that name is no archive
      {'g', (folderLower / "ALL.DAT").string(), false},  // only a regular file matches without case
      {'h', (empty / "ALL.DAT").string(), false},  // the path it would have, so opening it fails as missing
      {'l', (linked / "ALL.DAT").string(), true},
      {'z', "", false},  // no such drive
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.Letter));
    EXPECT_EQ(LocateArchiveOnDrive(table, c.Letter).RealPath, c.RealPath);
    EXPECT_EQ(ArchiveExists(table, c.Letter), c.Exists);
  }
  // Made from the letter alone, without a table, so it tells nothing about whether the drive
  // exists.
  EXPECT_EQ(ArchivePathText('Q'), "q:\\ALL.DAT");
}

TEST(DriveTableTest, SystemSourcesFollowTheConfigHome) {
  const char* savedXdg = getenv("XDG_CONFIG_HOME");
  const char* savedHome = getenv("HOME");
  // Copied now, since the setenv and unsetenv calls below may invalidate the pointers that getenv
  // returned. An unset variable stays nullopt, apart from one that is set but empty.
  const std::optional<std::string> xdg = savedXdg ? std::optional<std::string>(savedXdg) : std::nullopt;
  const std::optional<std::string> home = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;

  struct TCase {
    const char* Xdg;  // nullptr: unset
    std::string DosDevices;
  };
  const TCase cases[] = {
      {"/cfg", "/cfg/quillmar/dosdevices"},
      {"relative/cfg", "/home/tester/.config/quillmar/dosdevices"},  // a relative folder is ignored
      {"", "/home/tester/.config/quillmar/dosdevices"},
      {nullptr, "/home/tester/.config/quillmar/dosdevices"},
  };
  // Set once for all cases, so the fallback to .config under the home folder gives a known path.
  setenv("HOME", "/home/tester", 1);
  for (const TCase& c : cases) {
    // An unset variable and an empty one are separate cases, though both fall back to HOME. The
    // two other sources do not depend on the environment and are the same in each round.
    if (c.Xdg) {
      setenv("XDG_CONFIG_HOME", c.Xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    const DriveTableSources sources = SystemDriveTableSources();
    EXPECT_EQ(sources.DosDevicesDir, c.DosDevices);
    EXPECT_EQ(sources.MountInfoPath, "/proc/self/mountinfo");
    EXPECT_EQ(sources.ByLabelDir, "/dev/disk/by-label");
  }

  // Set back to the old value or removed, as it was. The checks above are EXPECT and not ASSERT,
  // so a failed one does not return early and leave the test's values to later tests.
  if (xdg)
    setenv("XDG_CONFIG_HOME", xdg->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  if (home)
    setenv("HOME", home->c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

// Images and folders as drives: linked in the dosdevices folder, given to the viewer, added while it runs.
TEST(DriveTableTest, ImagesAreCdRomDrivesLabelledWithTheirVolume) {
  if (!testing::HaveXorriso()) GTEST_SKIP() << "xorriso is not installed";
  TDriveFixture fixture;
  fixture.Folder("root");
  fixture.Dir.Write("root/all.dat", "records");
  // The archive lies in the image under a lower-case name, while the volume's name becomes the
  // drive's label.
  testing::MakeIsoImage(fixture.Base / "root", fixture.Base / "game.iso", "GAME_DISC_1");
  fixture.Folder("empty");
  fixture.Dir.Write("empty/README", "x");
  // A readable volume without an archive, to keep apart what makes a drive and what makes an
  // archive exist.
  testing::MakeIsoImage(fixture.Base / "empty", fixture.Base / "empty.iso", "NOTHING");
  fs::create_symlink(fixture.Base / "game.iso", fixture.Base / "dosdevices" / "g:");
  fs::create_symlink(fixture.Base / "empty.iso", fixture.Base / "dosdevices" / "n:");
  // Neither a folder nor an image, so t: must be missing from the table below.
  fs::create_symlink(fixture.Dir.Write("notes.txt", "plain text"), fixture.Base / "dosdevices" / "t:");
  fixture.SetMounts(MountLine("/", "ext4", "/dev/vda1"));
  // A location given to the viewer takes part like a link without a letter of its own: it gets the
  // first free one from d on and counts as substituted.
  fixture.Sources.GivenLocation = (fixture.Base / "root").string();

  TDriveTable table(fixture.Sources);
  // An image's drive is a CD-ROM whose root is the image file itself and whose label is the
  // volume's name, while a substituted folder has no label. empty.iso is listed although no
  // archive is on it.
  ExpectDrives(table,
               {
                   {'c', "/", DriveKind::Fixed, "", "", false},
                   {'d', (fixture.Base / "root").string(), DriveKind::Fixed, "", "", true},
                   {'g', (fixture.Base / "game.iso").string(), DriveKind::CdRom, "GAME_DISC_1", "", true},
                   {'n', (fixture.Base / "empty.iso").string(), DriveKind::CdRom, "NOTHING", "", true},
               });
  EXPECT_EQ(table.GivenDrive(), 'd');
  EXPECT_EQ(DriveItemText(*table.Find('g')), "g: [game_disc_1]");

  struct TCase {
    char Letter;
    bool Exists;
    ArchiveForm Form;
  };
  // Drive n: shows that the form describes the drive's target and not the archive: it is an image
  // although the archive does not exist.
  for (const TCase& c : {TCase{'d', true, ArchiveForm::File}, TCase{'g', true, ArchiveForm::Image},
                         TCase{'n', false, ArchiveForm::Image}}) {
    SCOPED_TRACE(std::string(1, c.Letter));
    EXPECT_EQ(ArchiveExists(table, c.Letter), c.Exists);
    const ArchiveLocation location = LocateArchiveOnDrive(table, c.Letter);
    EXPECT_EQ(location.Form, c.Form);
    // The text has the drive form for an image too, unlike the path with /ALL.DAT appended that an
    // image named directly gets.
    EXPECT_EQ(location.Text, std::string(1, c.Letter) + ":\\ALL.DAT");
  }

  // Added later: the first free letter from d: on; neither a folder nor an image adds nothing.
  EXPECT_EQ(table.AddSubstitute((fixture.Base / "game.iso").string()), 'e');
  // A refusal uses up no letter and raises no error: the result is nullopt, for an existing text
  // file as for a missing path.
  EXPECT_EQ(table.AddSubstitute((fixture.Base / "notes.txt").string()), std::nullopt);
  EXPECT_EQ(table.AddSubstitute((fixture.Base / "missing").string()), std::nullopt);
  // Stops before the pointer is used, should the drive not have been added.
  ASSERT_NE(table.Find('e'), nullptr);
  EXPECT_EQ(table.Find('e')->Label, "GAME_DISC_1");
  // Letters are now c, d, e, g, n, so e is at index 2. The same image also stays on g: adding it
  // again gives a second drive.
  EXPECT_EQ(table.Drives()[2].Letter, 'e') << "kept in letter order";
}

}  // namespace
}  // namespace quillmar
