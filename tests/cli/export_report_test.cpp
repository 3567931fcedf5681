// The progress bar's text.
#include "cli/export_report.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillmar::cli
