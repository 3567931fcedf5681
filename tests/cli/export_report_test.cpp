// The progress bar's text, and how the report reaches stderr away from a terminal.
#include "cli/export_report.h"

#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace quillmar::cli {
namespace {

TEST(ProgressBarText, ShowsDoneOfTotalRateAndTimeLeft) {
  const struct {
    std::size_t Done;
    std::size_t Total;
    double Seconds;
    std::string Expected;
  } cases[] = {
      {0, 1000, 0.0, "[........................]  0/1000"},
      {0, 1000, 5.0, "[........................]  0/1000"},
      {10, 1000, 0.0, "[........................]  10/1000"},
      {250, 1000, 2.0, "[######..................]  250/1000  125.0/s  0:06 left"},
      {1, 10000, 1.0, "[........................]  1/10000  1.0/s  2:46:39 left"},
      {1000, 1000, 4.0, "[########################]  1000/1000  250.0/s  0:00 left"},
      {0, 0, 0.0, "[########################]  0/0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressBarText(c.Done, c.Total, c.Seconds), c.Expected);
  }
}

// A stream that keeps each write apart, as the system sees the writes of an unbuffered stderr.
class TWritesBuffer : public std::streambuf {
 public:
  std::vector<std::string> Writes;
  std::string All() const {
    std::string all;
    for (const std::string& write : Writes) all += write;
    return all;
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    Writes.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) Writes.emplace_back(1, static_cast<char>(c));
    return c;
  }
};

// Away from a terminal, the lines of written entries go out in blocks, not a write each; a failure or a
// warning goes out at once, with the lines before it; the report reads the same as line by line.
TEST(ExportReport, AwayFromATerminalLinesGoOutInBlocksAndFailuresAtOnce) {
  constexpr std::size_t kEntries = 3000;
  TWritesBuffer buffer;
  std::ostream err(&buffer);
  TExportReport report(err, /*terminal=*/false, kEntries);
  std::string expected;
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::string name = "01-" + std::to_string(i + 1) + " Picture " + std::to_string(i) + ".bmp";
    const std::string head = "[" + std::to_string(i + 1) + "/" + std::to_string(kEntries) + "] ";
    if (i == 1000) {
      report.Finished(i, EntryOutcome::Failed, "1.1001 Picture: ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
      expected += "quillmar-cli: 1.1001 Picture: ｽﾄﾘｰﾑへの書き込みｴﾗｰ\n";
      EXPECT_EQ(buffer.All(), expected) << "the failure and every line before it are out";
    } else if (i == 2000) {
      report.Finished(i, EntryOutcome::Written, name, "past the end");
      expected += "quillmar-cli: warning: past the end\n" + head + name + "\n";
      EXPECT_EQ(buffer.All(), expected) << "the warning and every line before it are out";
    } else {
      report.Finished(i, EntryOutcome::Written, name);
      expected += head + name + "\n";
    }
  }
  EXPECT_LT(buffer.All().size(), expected.size()) << "written lines wait for their block";
  const std::size_t writes = buffer.Writes.size();
  EXPECT_EQ(report.Finish("out"), 1u);
  const std::string all = buffer.All();
  ASSERT_EQ(all.substr(0, expected.size()), expected);
  EXPECT_EQ(all.substr(expected.size(), 40), "exported 2999 of 3000 entries to out, 1 ");
  // About 100 KB of lines: a few blocks, the failure's and the warning's writes, and the summary's.
  EXPECT_LE(writes, 8u);
  EXPECT_EQ(buffer.Writes.size(), writes + 1);
}

}  // namespace
}  // namespace quillmar::cli
