// The planned bytes of an import: what is set, erased and read back over the archive's bytes, and the spans
// that are written, across the blocks that hold them.
#include "import/planned_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace quillmar {
namespace {

// Positions on both sides of a block's end and of a word's end within one.
constexpr std::int64_t kPositions[] = {0, 63, 64, 1023, 1024, 1025, 5000};

TEST(TPlannedBytes, OverlayGivesThePlannedBytesOverTheArchivesAndErasedOnesAsTheArchiveHasThem) {
  TPlannedBytes planned;
  for (const std::int64_t position : kPositions)
    planned.Set(position, static_cast<std::uint8_t>(position % 251 + 1));
  planned.Set(64, 0xAA);  // set again
  planned.Erase(1024);
  planned.Erase(3000);  // never planned

  std::vector<std::uint8_t> bytes(5010, 0);
  planned.Overlay(0, bytes.size(), bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t expected = 0;
    if (i == 64) {
      expected = 0xAA;
    } else if (i != 1024 &&
               std::find(std::begin(kPositions), std::end(kPositions), i) != std::end(kPositions)) {
      expected = static_cast<std::uint8_t>(i % 251 + 1);
    }
    ASSERT_EQ(bytes[i], expected) << "at " << i;
  }

  // A window that starts and ends inside blocks sees only its own positions.
  std::vector<std::uint8_t> window(3, 0);
  planned.Overlay(1023, window.size(), window.data());
  EXPECT_EQ(window, (std::vector<std::uint8_t>{1023 % 251 + 1, 0, 1025 % 251 + 1}));
}

TEST(TPlannedBytes, SpansJoinPositionsThatLieCloseAndEndWhereTheLastPlannedByteDoes) {
  TPlannedBytes planned;
  EXPECT_TRUE(planned.Empty());
  EXPECT_TRUE(planned.Spans(100).empty());
  for (const std::int64_t position : kPositions) planned.Set(position, 1);

  // 62 bytes lie between 0 and 63, 958 between 64 and 1023.
  struct TCase {
    std::int64_t MostBytesBetween;
    std::vector<std::pair<std::int64_t, std::int64_t>> Spans;
  };
  const TCase cases[] = {
      {0, {{0, 1}, {63, 65}, {1023, 1026}, {5000, 5001}}},
      {61, {{0, 1}, {63, 65}, {1023, 1026}, {5000, 5001}}},
      {62, {{0, 65}, {1023, 1026}, {5000, 5001}}},
      {957, {{0, 65}, {1023, 1026}, {5000, 5001}}},
      {958, {{0, 1026}, {5000, 5001}}},
      {4096, {{0, 5001}}},
  };
  for (const TCase& c : cases) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const TPlannedSpan& span : planned.Spans(c.MostBytesBetween))
      spans.push_back({span.Begin, span.End});
    EXPECT_EQ(spans, c.Spans) << "at most " << c.MostBytesBetween << " bytes between";
  }

  // Erasing every byte of a block leaves nothing of it.
  for (const std::int64_t position : {1023, 1024, 1025}) planned.Erase(position);
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const TPlannedSpan& span : planned.Spans(0)) spans.push_back({span.Begin, span.End});
  EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {63, 65}, {5000, 5001}}));
  planned.Clear();
  EXPECT_TRUE(planned.Empty());
}

// A change that the run's proof refuses is taken back to the plan as it was kept, also where it set again
// or erased bytes planned before, and whole blocks it added go.
TEST(TPlannedBytes, UndoingChangesGivesBackThePlanAsItWasKept) {
  TPlannedBytes planned;
  for (const std::int64_t position : kPositions) planned.Set(position, 7);
  planned.KeepChanges();
  std::vector<std::uint8_t> kept(5010, 0);
  planned.Overlay(0, kept.size(), kept.data());

  planned.Set(63, 8);    // planned before, set again
  planned.Set(63, 9);    // and again
  planned.Erase(1024);   // planned before, erased
  planned.Set(3000, 1);  // in a block of its own
  planned.Erase(3000);
  planned.Set(3001, 2);
  planned.Erase(2000);  // never planned: no change
  std::vector<std::int64_t> changed = planned.ChangedSinceKept();
  EXPECT_EQ(changed, (std::vector<std::int64_t>{63, 63, 1024, 3000, 3000, 3001}));

  planned.UndoChanges();
  std::vector<std::uint8_t> bytes(5010, 0);
  planned.Overlay(0, bytes.size(), bytes.data());
  EXPECT_EQ(bytes, kept);
  EXPECT_TRUE(planned.ChangedSinceKept().empty());
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const TPlannedSpan& span : planned.Spans(0)) spans.push_back({span.Begin, span.End});
  EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                       {0, 1}, {63, 65}, {1023, 1026}, {5000, 5001}}));
}

}  // namespace
}  // namespace quillmar
