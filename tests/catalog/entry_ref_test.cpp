/*
 * Checks how a reference string becomes drawings: DrawEntryRef splits it at the first '&',
 * converts each part to a 32-bit number and calls back with that number and its slot, 0 or 1. A
 * table covers references that convert and ones that fail, and a second test a callback that
 * throws. Both record the calls in order, so a missing or extra drawing shows.
 */
#include "catalog/entry_ref.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/failures.h"

namespace quillmar {
namespace {

using Draws = std::vector<std::pair<std::int32_t, int>>;

struct RefCase {
  std::string Ref;
  Draws Expected;       // the drawings, when the reference converts
  std::string Message;  // the failure's message, when it doesn't
};

// The "x" would spoil the number if it were read, so getting 42 proves the part was cut at 999
// bytes.
const std::string kLongTail = std::string(997, '0') + "42" + "x";  // 1000 bytes; the first 999 are 42

TEST(EntryRefTest, DrawsWhatTheReferenceNames) {
  const RefCase cases[] = {
      {"4096", {{4096, 0}}, ""},
      {"$1000", {{4096, 0}}, ""},
      {"$01000", {{4096, 0}}, ""},
      {"+4096", {{4096, 0}}, ""},
      {"-1", {{-1, 0}}, ""},
      {"4096&8192", {{4096, 0}, {8192, 1}}, ""},
      {"$FFFFFFFF&-2147483647", {{-1, 0}, {-2147483647, 1}}, ""},
      {"1&" + kLongTail, {{1, 0}, {42, 1}}, ""},
      {"4096&", {}, "'' は整数ではありません"},
      {"&4096", {}, "'' は整数ではありません"},
      {"&", {}, "'' は整数ではありません"},
      {"", {}, "'' は整数ではありません"},
      {"1&2&3", {}, "'2&3' は整数ではありません"},
      {"12a", {}, "'12a' は整数ではありません"},
      {"x&y", {}, "'x' は整数ではありません"},
      {"4096&2147483648", {}, "'2147483648' は整数ではありません"},
      {"1&" + std::string(1000, 'a'), {}, "'" + std::string(999, 'a') + "' は整数ではありません"},
      {"\x83\x5D&1", {}, "'ゾ' は整数ではありません"},
  };
  for (const RefCase& c : cases) {
    SCOPED_TRACE(c.Ref.substr(0, 40));
    Draws draws;
    try {
      DrawEntryRef(c.Ref, [&draws](std::int32_t offset, int slot) { draws.emplace_back(offset, slot); });
      EXPECT_TRUE(c.Message.empty()) << "no failure";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), c.Message);
    }
    // Compared after a failure too: "4096&" must draw nothing, although its first part is a good
    // number.
    EXPECT_EQ(draws, c.Expected);
  }
}

TEST(EntryRefTest, FailedFirstDrawingStopsThePair) {
  Draws draws;
  const auto failing = [&draws](std::int32_t offset, int slot) {
    // Recorded before the throw, so the list shows that slot 0 was tried and 8192 was not.
    draws.emplace_back(offset, slot);
    throw EOffsetError(offset);
  };
  try {
    DrawEntryRef("4096&8192", failing);
    ADD_FAILURE() << "no failure";
  } catch (const EOffsetError& e) {
    EXPECT_STREQ(e.what(), "ｵﾌｾｯﾄ 4096 は範囲外です");
  }
  EXPECT_EQ(draws, (Draws{{4096, 0}}));
}

}  // namespace
}  // namespace quillmar
