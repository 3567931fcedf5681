// The names of exported files.
#include "cli/export_names.h"

#include <gtest/gtest.h>

namespace quillmar::cli {
namespace {

TEST(ExportFileName, MakesEveryNameOneSafeComponent) {
  const struct {
    int Section;
    int Entry;
    std::string Name;
    std::string Expected;
  } cases[] = {
      {1, 1, "Title", "01-001 Title.bmp"},
      {10, 100, "Title", "10-100 Title.bmp"},
      {1, 2, "", "01-002.bmp"},
      {1, 2, ".", "01-002 ..bmp"},
      {1, 2, "..", "01-002 ...bmp"},
      {1, 3, "a/b\\c:d*e?f\"g<h>i|j", "01-003 a_b_c_d_e_f_g_h_i_j.bmp"},
      {1, 4, std::string("nul\0tab\tlf\ncr\rdel\x7F", 18), "01-004 nul_tab_lf_cr_del_.bmp"},
      // Characters whose code page 932 form ends in the bytes of "\" and "|" stay whole in UTF-8.
      {1, 5, "ソ表｜ーＡ", "01-005 ソ表｜ーＡ.bmp"},
      {1, 6, "a b  ", "01-006 a b  .bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(ExportFileName(c.Section, c.Entry, c.Name, "bmp", NumberWidths{}), c.Expected);
  }
}

TEST(ExportFileName, NumbersWidenForLargeCataloguesAndNamesStayWithinTheLimit) {
  const struct {
    int Sections;
    int MaxEntries;
    int SectionWidth;
    int EntryWidth;
  } widths[] = {{0, 0, 2, 3}, {10, 100, 2, 3}, {99, 999, 2, 3}, {100, 1000, 3, 4}, {12345, 7, 5, 3}};
  for (const auto& w : widths) {
    const NumberWidths got = WidthsFor(w.Sections, w.MaxEntries);
    EXPECT_EQ(got.Section, w.SectionWidth) << w.Sections;
    EXPECT_EQ(got.Entry, w.EntryWidth) << w.MaxEntries;
  }
  EXPECT_EQ(ExportFileName(7, 42, "x", "png", WidthsFor(100, 1000)), "007-0042 x.png");

  // 100 half-width katakana (one byte each in the catalogue) take 300 bytes in UTF-8: the name is cut at a
  // character so the file name keeps to 255 bytes.
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "ｱ";
  const std::string name = ExportFileName(1, 1, longName, "bmp", NumberWidths{});
  EXPECT_EQ(name.size(), 11u + 3 * 81);  // "01-001 " + ".bmp", and the whole characters that fit
  EXPECT_EQ(name.substr(0, 10), "01-001 ｱ");
  EXPECT_EQ(name.substr(name.size() - 7), "ｱ.bmp");
}

}  // namespace
}  // namespace quillmar::cli
