// The refusal of a picture tells every cell that refuses it, grouped by reason.
#include "import/cell_faults.h"

#include <gtest/gtest.h>

#include "import/editable_picture.h"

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

// Each kind of refusal with its marking: red where the cell can never change, orange where bytes that
// something else reads forbid it; a cell that can change keeps its pixels, and a marked cell
// shows the hatch, also over a black cell or one of the mark's own colour.
TEST(EditableMarking, EachKindOfRefusalHasItsMarkingAndLegend) {
  constexpr Color15 kRed = 31 << 10;
  constexpr Color15 kOrange = 31 << 10 | 15 << 5;
  struct Case {
    TCellFault Fault;
    Color15 Mark;
    std::string Legend;
  } cases[] = {
      {TCellFault::EmptyCell, kRed, "red hatch: empty cells, always black"},
      {TCellFault::NoTileData, kRed, "red hatch: tiles without tile data of their own in the record"},
      {TCellFault::NoPalette, kRed, "red hatch: tiles without a palette of their own in the record"},
      {TCellFault::BlackStrip, kRed,
       "red hatch: beside the left record of a pair, where the pair shows black"},
      {TCellFault::PaletteIsTileData, kOrange,
       "orange hatch: tiles whose palettes the record also reads as tile data of other tiles"},
      {TCellFault::ReadByOtherRecord, kOrange, "orange hatch: tiles whose bytes another record also reads"},
      {TCellFault::BothHalves, kOrange,
       "orange hatch: shown by both halves of a pair of one record, which would have to differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Legend);
    for (const Color15 background : {Color15{0}, Color15{0x7FFF}, kRed, kOrange}) {
      TBitmap15 picture(32, 16);
      picture.Fill(0, 0, 32, 16, background);
      MarkRefusingCells(picture, {{0, 0, TCellFault::None}, {1, 0, c.Fault}});
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) ASSERT_EQ(picture.Row(y)[x], background);
        for (int x = 16; x < 32; ++x) {
          // Stripes of the mark beside pixels that are not the mark, whatever the picture shows.
          if ((x + y) % 4 < 2) {
            ASSERT_EQ(picture.Row(y)[x], c.Mark);
          } else if ((x + y) % 4 == 3) {
            ASSERT_NE(picture.Row(y)[x], c.Mark);
          }
        }
      }
    }
    EXPECT_EQ(MarkLegend(c.Fault), c.Legend);
  }
}

}  // namespace
}  // namespace quillmar
