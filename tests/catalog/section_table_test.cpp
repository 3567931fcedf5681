/*
 * Pins down how the section table is looked up and grown, and how its string lists copy and move.
 * Sections are numbered from 1, the entries in them from 0. For a number without a section,
 * Section gives an empty one while EntryRef throws EStringListError, so the two lookups are tested
 * apart. The list test uses TByteStringList alone, without a table.
 */
#include "catalog/section_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/failures.h"

namespace quillmar {
namespace {

// Section 2 stays empty on purpose: its number is valid, yet index 0 in it is already out of
// range.
SectionTable TwoSections() {
  SectionTable table;
  CatalogSection& first = table.AddSection();
  first.EntryNames = {"x", "y"};
  first.EntryRefs = {"1", "2"};
  table.AddSection();
  return table;
}

TEST(SectionTableTest, NumbersWithoutASectionGiveAnEmptyOne) {
  const SectionTable table = TwoSections();
  ASSERT_EQ(table.Count(), 2);
  EXPECT_EQ(table.Section(1).EntryNames, (std::vector<std::string>{"x", "y"}));
  // 0 and 3 lie just outside the two sections. INT_MIN matters because taking 1 from it to get a
  // position would overflow.
  for (const int number : {INT_MIN, -1, 0, 2, 3, INT_MAX}) {
    EXPECT_TRUE(table.Section(number).EntryNames.empty()) << number;
    EXPECT_TRUE(table.Section(number).EntryRefs.empty()) << number;
  }
}

TEST(SectionTableTest, EntryRefOutsideTheSectionFails) {
  const SectionTable table = TwoSections();
  EXPECT_EQ(table.EntryRef(1, 0), "1");
  EXPECT_EQ(table.EntryRef(1, 1), "2");
  struct {
    int Number;
    int Index;
    const char* Message;
  } const cases[] = {
      {1, -1, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (-1)"},
      {1, 2, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (2)"},
      {1, INT_MIN, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (-2147483648)"},
      {2, 0, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (0)"},
      {0, 0, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (0)"},
      {11, 0, "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (0)"},
  };
  // The message carries the index, not the section number: section 11 with index 0 reports (0).
  for (const auto& c : cases) {
    try {
      table.EntryRef(c.Number, c.Index);
      ADD_FAILURE() << c.Number << ", " << c.Index;
    } catch (const EStringListError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST(SectionTableTest, SectionsStayPutWhileMoreAreAdded) {
  SectionTable table;
  // Section i + 1 holds the text of i, so a section lost or overwritten during growth shows as a
  // wrong number.
  for (int i = 0; i < 50; ++i) table.AddSection().EntryRefs.push_back(std::to_string(i));
  ASSERT_EQ(table.Count(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(table.EntryRef(i + 1, 0), std::to_string(i));
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_TRUE(table.Section(1).EntryRefs.empty());
}

// Lists longer than one block of strings, copied, assigned and moved, then added to: each goes on by itself,
// and a list that was moved from is empty and takes strings again.
TEST(ByteStringListTest, CopiesAndMovedListsGoOnByThemselves) {
  constexpr int kStrings = 5000;
  TByteStringList original;
  for (int i = 0; i < kStrings; ++i) original.push_back(std::to_string(i));
  TByteStringList copy = original;
  TByteStringList assigned{"old"};
  assigned = original;
  TByteStringList moved = std::move(copy);
  TByteStringList moveAssigned{"old"};
  moveAssigned = std::move(assigned);
  // Appended only after all the copying and moving, so lists that shared storage would show a
  // wrong size or last string.
  original.push_back("original");
  moved.push_back("moved");
  moveAssigned.push_back("move-assigned");
  copy.push_back("again");
  assigned.push_back("again");

  for (const auto& [list, last] : {std::pair{&original, "original"}, std::pair{&moved, "moved"},
                                   std::pair{&moveAssigned, "move-assigned"}}) {
    // A wrong size ends the test here, before the indexing below could run past the end.
    ASSERT_EQ(list->size(), static_cast<std::size_t>(kStrings + 1)) << last;
    for (int i = 0; i < kStrings; ++i) ASSERT_EQ((*list)[i], std::to_string(i)) << last;
    EXPECT_EQ((*list)[kStrings], last);
  }
  EXPECT_EQ(copy, (std::vector<std::string>{"again"}));
  EXPECT_EQ(assigned, (std::vector<std::string>{"again"}));
}

}  // namespace
}  // namespace quillmar
