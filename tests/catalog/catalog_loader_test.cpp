/*
 * Tests LoadCatalog by writing catalogues as exact bytes, loading them through the fixture and
 * comparing the table and the captions reported. Load turns an EInOutError into its message, so
 * success and failure are both checked by one comparison. A load empties the table but Captions_
 * only grows, so a test that checks captions after a further load clears them first. A failing
 * medium is imitated by replacing the read call for one scope.
 */
#include "catalog/catalog_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// The catalogue is found by its bare name, so every test works in a fresh current directory.
class CatalogLoaderTest : public ::testing::Test {
 protected:
  CatalogLoaderTest() : Saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir_.Path());
  }
  // The body runs before the members are destroyed, so the temporary folder is no longer the
  // current one when Dir_ goes.
  ~CatalogLoaderTest() override { std::filesystem::current_path(Saved_); }

  void WriteCatalog(const std::string& bytes) { Dir_.Write("Quillmar.dat", bytes); }

  // Loads the catalogue of the current directory; returns the failure's message, if any.
  std::optional<std::string> Load() {
    // Only EInOutError becomes a message; an exception of another type leaves Load and fails the
    // test.
    try {
      LoadCatalog(kCatalogFileName, Table_,
                  [this](const std::string& caption) { Captions_.push_back(caption); });
      return std::nullopt;
    } catch (const EInOutError& e) {
      return std::string(e.what());
    }
  }

  // Sections are numbered from 1.
  void ExpectSection(int number, const Strings& refs, const Strings& names) {
    EXPECT_EQ(Table_.Section(number).EntryRefs, refs) << "section " << number;
    EXPECT_EQ(Table_.Section(number).EntryNames, names) << "section " << number;
  }

  testing::TTempDir Dir_;
  std::filesystem::path Saved_;
  SectionTable Table_;
  Strings Captions_;
};

TEST_F(CatalogLoaderTest, SectionsAndEntriesInFileOrder) {
  WriteCatalog("[A]\r\n1 x\r\n2 y\r\n[B]\r\n3 z\r\n");
  EXPECT_EQ(Load(), std::nullopt);
  EXPECT_EQ(Captions_, (Strings{"A", "B"}));
  ASSERT_EQ(Table_.Count(), 2);
  ExpectSection(1, {"1", "2"}, {"x", "y"});
  ExpectSection(2, {"3"}, {"z"});
}

TEST_F(CatalogLoaderTest, FileStructure) {
  // With LF alone the whole text is a single line that begins with "[", so it makes one section
  // without entries. An empty line inside a section is an entry with both strings empty, while
  // lines before the first header are dropped.
  struct {
    const char* Label;
    std::string Bytes;
    Strings Captions;
    std::vector<std::pair<Strings, Strings>> Sections;  // refs, names
  } const cases[] = {
      {"CrAlone", "[A]\r1 x\r[B]\r2 y", {"A", "B"}, {{{"1"}, {"x"}}, {{"2"}, {"y"}}}},
      {"LfAloneIsOneLine", "[A]x\n1 x\n[B]\n", {"A"}, {{{}, {}}}},
      {"EmptyLineIsAnEntry", "[A]\r\n\r\n1 x\r\n\r\n", {"A"}, {{{"", "1", ""}, {"", "x", ""}}}},
      {"CtrlZEndsTheText", "[A]\r\n1 x\r\n\x1A[B]\r\n2 y\r\n", {"A"}, {{{"1"}, {"x"}}}},
      {"SameCaptionTwice", "[A]\r\n[A]\r\n1 x\r\n1 x\r\n", {"A", "A"}, {{{}, {}}, {{"1", "1"}, {"x", "x"}}}},
      {"EntriesBeforeTheFirstHeader", "\r\n1 x\r\n[A]\r\n2 y", {"A"}, {{{"2"}, {"y"}}}},
      {"Comments", ";c\r\n[A]\r\n;\r\n1 x\r\n; 2 y\r\n;[B]\r\n", {"A"}, {{{"1"}, {"x"}}}},
      {"Empty", "", {}, {}},
      {"CommentsOnly", "; a\r\n;b", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteCatalog(c.Bytes);
    Captions_.clear();
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Captions_, c.Captions);
    // Stops the test on a wrong count, because the loop below asks the table for each expected
    // section.
    ASSERT_EQ(Table_.Count(), static_cast<int>(c.Sections.size()));
    for (std::size_t i = 0; i < c.Sections.size(); ++i) {
      ExpectSection(static_cast<int>(i) + 1, c.Sections[i].first, c.Sections[i].second);
    }
  }
}

TEST_F(CatalogLoaderTest, HeaderLines) {
  const std::string zombie = "\x83\x5D\x83\x93\x83\x72";  // ゾンビ; its first character ends in "]"
  // The caption ends at the first "]" that is a character by itself; a "]" that is the second byte
  // of a double-byte character is passed over. So "[a]b]" gives "a", but in the last case 0x83 and
  // "]" are one character and the caption runs on to the next "]". With no closing bracket the
  // caption is empty, yet the section still begins.
  struct {
    std::string Line;
    std::string Caption;
  } const cases[] = {
      {"[Name]rest", "Name"},
      {"[Name", ""},
      {"[]", ""},
      {"[", ""},
      {"[a]b]", "a"},
      {"[ a b ]", " a b "},
      {"[" + zombie + "]", zombie},
      {"[" + zombie, ""},
      {"[\x83]x]", "\x83]x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteCatalog(c.Line + "\r\n1 x\r\n");
    Captions_.clear();
    EXPECT_EQ(Load(), std::nullopt);
    EXPECT_EQ(Captions_, Strings{c.Caption});
    ASSERT_EQ(Table_.Count(), 1);
    ExpectSection(1, {"1"}, {"x"});
  }
  WriteCatalog("[" + zombie + "]\r\n");
  Captions_.clear();
  Load();
  EXPECT_EQ(Cp932ToUtf8(Captions_.at(0)), "ゾンビ");
}

TEST_F(CatalogLoaderTest, EntryLines) {
  const std::string name150(150, 'n');
  // A double-byte character across the 100-byte cut leaves its lead byte alone at the end.
  const std::string cutName = std::string(99, 'a') + "\x83\x5D" + "b";
  // The first space ends the reference and is the only one dropped, so a second space stays in the
  // name. A line without a space is all name, and a tab doesn't separate. "[" and ";" have their
  // meaning only as the first byte; after a space they belong to an entry with an empty reference.
  // The limit of 100 bytes applies to the name alone.
  struct {
    std::string Line;
    std::string Ref;
    std::string Name;
  } const cases[] = {
      {"4096 Title", "4096", "Title"},
      {"4096  Title ", "4096", " Title "},
      {"4096", "", "4096"},
      {"4096 ", "4096", ""},
      {"4096&8192 Pair", "4096&8192", "Pair"},
      {"4096\tTitle", "", "4096\tTitle"},
      {" [x]", "", "[x]"},
      {" ;x", "", ";x"},
      {"", "", ""},
      {"4096 " + name150, "4096", name150.substr(0, 100)},
      {name150, "", name150.substr(0, 100)},
      {"4096 " + std::string(100, 'm'), "4096", std::string(100, 'm')},
      {"4096 " + cutName, "4096", cutName.substr(0, 100)},
      {"4096 ゾ\x83\x5D", "4096", "ゾ\x83\x5D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    WriteCatalog("[S]\r\n" + c.Line + "\r\n");
    EXPECT_EQ(Load(), std::nullopt);
    ASSERT_EQ(Table_.Count(), 1);
    ExpectSection(1, {c.Ref}, {c.Name});
  }
  WriteCatalog("[S]\r\n4096 " + cutName + "\r\n");
  Load();
  // The cut falls between 0x83 and 0x5D, so 99 letters and a lone lead byte remain; that byte
  // converts to a single U+FFFD.
  const std::string_view name = Table_.Section(1).EntryNames.at(0);
  EXPECT_EQ(name.size(), 100u);
  EXPECT_EQ(Cp932ToUtf8(name), std::string(99, 'a') + "\uFFFD");
}

TEST_F(CatalogLoaderTest, LongCatalogueLoadsWhole) {
  std::string bytes;
  for (int s = 1; s <= 12; ++s) {
    bytes += "[Section " + std::to_string(s) + "]\r\n";
    for (int e = 0; e < 25; ++e)
      bytes += std::to_string(s * 1000 + e) + " Entry " + std::to_string(e) + "\r\n";
  }
  WriteCatalog(bytes);
  EXPECT_EQ(Load(), std::nullopt);
  ASSERT_EQ(Captions_.size(), 12u);
  EXPECT_EQ(Captions_.back(), "Section 12");
  ASSERT_EQ(Table_.Count(), 12);
  for (int s = 1; s <= 12; ++s) {
    ASSERT_EQ(Table_.Section(s).EntryRefs.size(), 25u);
    // The entry index counts from 0 while the section counts from 1, so (3, 24) is the last of
    // section 3's 25 entries, "3024".
    EXPECT_EQ(Table_.EntryRef(s, 24), std::to_string(s * 1000 + 24));
    EXPECT_EQ(Table_.Section(s).EntryNames[24], "Entry 24");
  }
}

TEST_F(CatalogLoaderTest, SectionOfManyThousandEntriesKeepsEachInItsPlace) {
  // More entries than two of the blocks that the lists keep their strings in.
  constexpr int kEntries = 9000;
  std::string bytes = "[Many]\r\n";
  for (int e = 0; e < kEntries; ++e)
    bytes += std::to_string(100000 + e) + " Entry " + std::to_string(e) + "\r\n";
  WriteCatalog(bytes);
  EXPECT_EQ(Load(), std::nullopt);
  const CatalogSection& section = Table_.Section(1);
  ASSERT_EQ(section.EntryNames.size(), static_cast<std::size_t>(kEntries));
  ASSERT_EQ(section.EntryRefs.size(), static_cast<std::size_t>(kEntries));
  // Names are walked by iterator and references by index in step, so both ways of reading a list
  // are checked against the same number.
  int e = 0;
  for (const std::string_view name : section.EntryNames) {
    ASSERT_EQ(name, "Entry " + std::to_string(e)) << e;
    ASSERT_EQ(section.EntryRefs[e], std::to_string(100000 + e)) << e;
    ++e;
  }
  EXPECT_EQ(e, kEntries);
}

TEST_F(CatalogLoaderTest, OpenFailureLeavesEverythingEmpty) {
  struct {
    const char* Label;
    bool Directory;  // else missing
    const char* Message;
  } const cases[] = {
      {"missing", false, "ﾌｧｲﾙが見つかりません"},
      {"directory", true, "ﾌｧｲﾙへのｱｸｾｽが拒否されました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // Clears the name so that no case depends on the one before; remove_all accepts a missing
    // path.
    std::filesystem::remove_all(Dir_ / "Quillmar.dat");
    if (c.Directory) std::filesystem::create_directory(Dir_ / "Quillmar.dat");
    // What a table held before goes, since it is emptied before the file is opened.
    Table_.AddSection().EntryRefs.push_back("1");
    Captions_.clear();
    EXPECT_EQ(Load(), std::string(c.Message));
    EXPECT_EQ(Table_.Count(), 0);
    EXPECT_TRUE(Captions_.empty());
  }
}

// How many reads still succeed; ReadThenFail counts it down, so a test sets it before loading.
int gReadsBeforeFailure = 0;

// Delivers ten bytes per call, then fails as a damaged medium does.
ssize_t ReadThenFail(int fd, void* buffer, std::size_t count) {
  if (gReadsBeforeFailure-- <= 0) {
    errno = EIO;
    return -1;
  }
  // Calls the system's read directly, so the override isn't entered again. A short count is a
  // valid result, which the loader has to cope with.
  return ::read(fd, buffer, count < 10 ? count : 10);
}

// The listing holds a descriptor of its own while it runs. It is in each count alike, so two
// counts can still be compared.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(CatalogLoaderTest, ReadErrorKeepsWhatWasLoaded) {
  WriteCatalog("[A]\r\n1 x\r\n[B]\r\n2 y\r\n");
  const std::size_t descriptors = OpenDescriptors();
  {
    // Copies the current calls and replaces only Read. The braces end the override before the
    // descriptors are counted and the catalogue is loaded again.
    TSysIo failing = SysIo();
    failing.Read = &ReadThenFail;
    TSysIoOverride guard(failing);
    // One read of ten bytes gives just the first two lines, so the failure comes before anything
    // of section B.
    gReadsBeforeFailure = 1;  // "[A]\r\n1 x\r\n"
    EXPECT_EQ(Load(), std::string("I/O ｴﾗｰ (5)"));
  }
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the catalogue was left open";
  EXPECT_EQ(Captions_, Strings{"A"});
  ASSERT_EQ(Table_.Count(), 1);
  ExpectSection(1, {"1"}, {"x"});

  // The real read is back, and the same table must load again after the failure.
  EXPECT_EQ(Load(), std::nullopt);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the catalogue was left open";
}

}  // namespace
}  // namespace quillmar
