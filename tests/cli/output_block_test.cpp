// The output block of the list command: bytes come out whole and in order, whatever the block's size.
#include "cli/output_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace quillmar::cli {
namespace {

TEST(OutputBlock, WritesEverythingInOrderAcrossBlocks) {
  // A block of 24 bytes: numbers and bytes fill it, a run of 10 fits in the room left or starts the next
  // block, and one of 60 is longer than a block.
  for (const std::size_t size : {24u, 25u, 64u}) {
    SCOPED_TRACE(size);
    std::ostringstream out;
    std::string expected;
    {
      TCliStream stream(out);
      TOutputBlock block(stream, size);
      for (int i = 0; i < 50; ++i) {
        block.AppendNumber(-1234567890123LL * i);
        expected += std::to_string(-1234567890123LL * i);
        block.Append(',');
        expected += ',';
        const std::string run(i % 7 == 0 ? 60 : 10, static_cast<char>('a' + i % 26));
        block.Append(run);
        expected += run;
        // Bytes put into the room straight.
        char* const room = block.Room(3);
        std::memcpy(room, "<>", 2);
        block.Took(room + 2);
        expected += "<>";
      }
      block.Flush();
    }
    EXPECT_EQ(out.str(), expected);
  }
}

}  // namespace
}  // namespace quillmar::cli
