// The refusal of a picture tells every cell that refuses it, grouped by reason.
#include "import/cell_faults.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

TEST(CellRefusals, EveryCellIsToldAndCellsOfOneReasonShareIt) {
  struct Case {
    const char* Name;
    std::vector<TCellFaultAt> Faults;
    std::string Text;
  } cases[] = {
      {"one cell: the reason in full",
       {{3, 1, TCellFault::EmptyCell}},
       "cell (3, 1) is an empty cell, which is always black"},
      {"cells of one reason, row by row",
       {{5, 3, TCellFault::EmptyCell}, {2, 0, TCellFault::EmptyCell}, {1, 0, TCellFault::EmptyCell}},
       "cells (1, 0), (2, 0), (5, 3): empty cells, always black"},
      {"reasons in the order met; one record's bytes apart from another's",
       {{0, 0, TCellFault::NoPalette, 4},
        {1, 0, TCellFault::ReadByOtherRecord, 5, 4096},
        {2, 0, TCellFault::ReadByOtherRecord, 6, 8192},
        {3, 0, TCellFault::ReadByOtherRecord, 7, 4096},
        {0, 1, TCellFault::TooManyColours, 8, 23}},
       "cell (0, 0) shows tile 4, which has no palette of its own in the record; cells (1, 0), (3, 0): tiles "
       "whose bytes the record at offset 4096 also reads; cell (2, 0) shows tile 6, whose bytes the record "
       "at "
       "offset 8192 also reads; cell (0, 1) shows tile 8 in 23 colours; a tile holds 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellRefusals refusals;
    for (const TCellFaultAt& fault : c.Faults) refusals.Add(fault);
    EXPECT_EQ(refusals.Text(), c.Text);
  }
  TCellRefusals many;
  for (int column = 0; column < 14; ++column) many.Add({column, 2, TCellFault::BlackStrip});
  EXPECT_EQ(many.Text(),
            "cells (0, 2), (1, 2), (2, 2), (3, 2), (4, 2), (5, 2), (6, 2), (7, 2), (8, 2), (9, 2), (10, 2), "
            "(11, 2) ... (14 cells): beside the left record's picture, where the pair shows black");
  EXPECT_TRUE(TCellRefusals().Empty());
}

}  // namespace
}  // namespace quillmar
