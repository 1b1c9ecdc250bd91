// The screen model: direct writes, cursor writes with wrapping and
// scrolling, windows and colours.
#include "platform/screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::Screen;

// Fills every cell with a character that names its row (row 1 'a', row 2
// 'b', ...) in attribute 02h, so moved and untouched cells are told apart.
void FillByRow() {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      // Row 25 gets 'y', so an expected letter tells which row a cell came from: 'y' on row 24
      // means row 25 moved up by one.
      Screen().cells[row - 1][column - 1] = {static_cast<uint8_t>('a' + row - 1), 0x02};
    }
  }
}

// Takes 1-based positions like the platform calls, while the array counts from 0, so row and
// column must be at least 1. It returns a copy, which later writes to the screen do not change.
platform::ScreenCell Cell(int row, int column) { return Screen().cells[row - 1][column - 1]; }

class ScreenTest : public ::testing::Test {
 protected:
  // The screen model is one shared state behind Screen(), so it is reset on both sides of a test:
  // nothing is inherited and nothing is left behind.
  void SetUp() override { platform::ResetScreen(); }
  void TearDown() override { platform::ResetScreen(); }
};

TEST_F(ScreenTest, DirectWriteContinuesOnNextRowAndStopsAfterLastCell) {
  // Parks the cursor away from both writes, so the checks at the end can show that DirectWrite
  // leaves it where it was.
  platform::GotoXY(5, 5);
  platform::DirectWrite(1, 78, "ABCDE", 0x1F);
  // Starting at column 78, A, B and C fill columns 78 to 80 and D and E continue in columns 1 and
  // 2 of row 2. Index 77 of the row text is column 78.
  EXPECT_EQ(platform::ScreenRowText(1).substr(77), "ABC");
  EXPECT_EQ(platform::ScreenRowText(2).substr(0, 3), "DE ");
  EXPECT_EQ(Cell(2, 2).attr, 0x1F);
  EXPECT_EQ(Cell(2, 3).attr, 0x07);

  // X and Y take the last two cells, columns 79 and 80 of row 25, and Z has no cell left.
  platform::DirectWrite(25, 79, "XYZ", 0x4C);
  EXPECT_EQ(platform::ScreenRowText(25).substr(78), "XY");
  EXPECT_EQ(platform::ScreenRowText(1).substr(0, 1), " ");  // nothing wrapped to the top

  EXPECT_EQ(Screen().cursorRow, 5);
  EXPECT_EQ(Screen().cursorColumn, 5);
}

TEST_F(ScreenTest, DirectWriteDropsWhatLiesBeforeTheFirstCell) {
  // The start is outside the screen, but each character still counts its cell. From row 0, column
  // 79, A and B use up row 0 and C lands on row 1, column 1. Of the 82 characters from row 0,
  // column 1, 80 are dropped and 2 remain. Row -1 begins 160 cells before the first one, so four
  // characters reach nothing.
  const struct {
    const char* name;
    int row, column;
    std::string text;
    std::string firstRow;  // the start of row 1 afterwards
  } cases[] = {
      {"row 0, last columns", 0, 79, "ABCD", "CD  "},
      {"column 0", 1, 0, "ABCD", "BCD "},
      {"a row and more before", -1, 1, "ABCD", "    "},
      {"row 0, text reaching row 2", 0, 1, std::string(82, 'x'), "xx  "},
  };
  for (const auto& c : cases) {
    platform::ResetScreen();
    platform::DirectWrite(c.row, c.column, c.text, 0x1F);
    EXPECT_EQ(platform::ScreenRowText(1).substr(0, 4), c.firstRow) << c.name;
    EXPECT_EQ(platform::ScreenRowText(2), std::string(platform::kScreenColumns, ' ')) << c.name;
  }
}

struct CursorWriteCase {
  const char* name;
  int left, top, right, bottom;  // window
  int column, row;               // GotoXY, window-relative
  const char* text;
  bool endLine;
  struct Expected {
    int row, column;
    char ch;
  };
  // Positions here and in the cursor fields below are counted on the whole screen, unlike the
  // GotoXY values above.
  std::vector<Expected> cells;
  int cursorRow, cursorColumn;
};

TEST_F(ScreenTest, CursorWritesWrapAtWindowEdgeAndScrollAtItsBottom) {
  // In the last case GotoXY(10, 3) in a window starting at column 10, row 5 means column 19, row
  // 7. X and Y fill columns 19 and 20, the wrap scrolls rows 5 to 7, and Z lands on row 7, column
  // 10. Row 5 then shows the 'f' of row 6, while row 4 and columns 9 and 21 keep their letters.
  const CursorWriteCase cases[] = {
      {"wraps at column 80", 1, 1, 80, 25, 79, 1, "ABC", false,
       {{1, 79, 'A'}, {1, 80, 'B'}, {2, 1, 'C'}, {2, 2, 'b'}}, 2, 2},
      {"scrolls at row 25", 1, 1, 80, 25, 79, 25, "ABC", false,
       {{24, 79, 'A'}, {24, 80, 'B'}, {25, 1, 'C'}, {25, 2, ' '}, {24, 1, 'y'}, {1, 1, 'b'}},
       25, 2},
      {"writing the last cell scrolls at once", 1, 1, 80, 25, 80, 25, "A", false,
       {{24, 80, 'A'}, {25, 80, ' '}}, 25, 1},
      {"line end at the bottom scrolls", 1, 1, 80, 25, 1, 25, "end", true,
       {{24, 1, 'e'}, {24, 3, 'd'}, {25, 1, ' '}, {23, 1, 'x'}}, 25, 1},
      {"line end goes to column 1", 1, 1, 80, 25, 40, 3, "x", true,
       {{3, 40, 'x'}, {3, 41, 'c'}}, 4, 1},
      {"window wraps and scrolls only itself", 10, 5, 20, 7, 10, 3, "XYZ", false,
       {{6, 19, 'X'}, {6, 20, 'Y'}, {7, 10, 'Z'}, {7, 11, ' '}, {5, 10, 'f'}, {4, 10, 'd'},
        {7, 21, 'g'}, {7, 9, 'g'}, {8, 10, 'h'}},
       7, 11},
  };
  for (const CursorWriteCase& c : cases) {
    platform::ResetScreen();
    FillByRow();
    // The window must be set before GotoXY, whose values are relative to it.
    platform::Window(c.left, c.top, c.right, c.bottom);
    platform::GotoXY(c.column, c.row);
    platform::TextAttr(0x1E);
    if (c.endLine) {
      platform::WriteLn(c.text);
    } else {
      platform::Write(c.text);
    }
    for (const auto& e : c.cells) {
      EXPECT_EQ(static_cast<char>(Cell(e.row, e.column).ch), e.ch)
          << c.name << " at row " << e.row << " column " << e.column;
    }
    // After "A" in the last cell the cursor is already on column 1 of row 25: the scroll does not
    // wait for the next character.
    EXPECT_EQ(Screen().cursorRow, c.cursorRow) << c.name;
    EXPECT_EQ(Screen().cursorColumn, c.cursorColumn) << c.name;
  }
}

TEST_F(ScreenTest, CursorWritesAndScrollsUseTheCurrentColours) {
  FillByRow();
  platform::TextAttr(0x1F);
  platform::GotoXY(1, 25);
  // "ab" overwrites two cells of row 25 before the line end scrolls it to row 24, so column 3 is
  // the first cell there that still has its old attribute.
  platform::WriteLn("ab");
  EXPECT_EQ(Cell(24, 1).attr, 0x1F);  // written, then scrolled up
  EXPECT_EQ(Cell(24, 3).attr, 0x02);  // moved up unchanged
  EXPECT_EQ(Cell(25, 1).ch, ' ');
  EXPECT_EQ(Cell(25, 80).attr, 0x1F);  // the new line in the current colours

  FillByRow();
  platform::TextAttr(0x4E);
  // The arguments are left, top, right, bottom: columns 13 to 65 of rows 10 to 13. Rows 11 to 13
  // move up by one and row 13 becomes blank.
  platform::ScrollWindowUp(13, 10, 65, 13);
  EXPECT_EQ(Cell(10, 13).ch, 'k');  // row 11 moved up
  EXPECT_EQ(Cell(12, 65).ch, 'm');
  for (int column = 13; column <= 65; ++column) {
    EXPECT_EQ(Cell(13, column).ch, ' ') << "column " << column;
    EXPECT_EQ(Cell(13, column).attr, 0x4E) << "column " << column;
  }
  EXPECT_EQ(Cell(13, 12).ch, 'm');  // outside the rectangle
  EXPECT_EQ(Cell(13, 66).ch, 'm');
  EXPECT_EQ(Cell(10, 12).ch, 'j');
  EXPECT_EQ(Cell(10, 66).ch, 'j');
  EXPECT_EQ(Cell(9, 13).ch, 'i');
  EXPECT_EQ(Cell(14, 13).ch, 'n');
}

TEST_F(ScreenTest, ClrScrClearsTheActiveWindowInTheCurrentColours) {
  FillByRow();
  platform::Window(5, 3, 10, 4);
  platform::TextAttr(0x17);
  platform::ClrScr();
  EXPECT_EQ(Cell(3, 5).ch, ' ');
  EXPECT_EQ(Cell(4, 10).attr, 0x17);
  // Column 11 and row 5 lie just outside the window of columns 5 to 10 and rows 3 to 4, so they
  // keep their letters.
  EXPECT_EQ(Cell(4, 11).ch, 'd');
  EXPECT_EQ(Cell(5, 5).ch, 'e');
  EXPECT_EQ(Screen().cursorRow, 3);
  EXPECT_EQ(Screen().cursorColumn, 5);

  // Without this the next ClrScr would clear just the small window, and the other rows would still
  // show their letters.
  platform::FullWindow();
  platform::TextAttr(0x07);
  platform::ClrScr();
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    EXPECT_EQ(platform::ScreenRowText(row), std::string(80, ' ')) << "row " << row;
  }
  EXPECT_EQ(Screen().cursorRow, 1);
  EXPECT_EQ(Screen().cursorColumn, 1);
}

TEST_F(ScreenTest, ColourCallsChangeOnlyTheirPartOfTheAttribute) {
  struct Case {
    const char* name;
    uint8_t before;
    int colour;  // foreground, or background when `background`
    bool background;
    uint8_t after;
  };
  // The low four bits are the foreground, the next three the background and the top bit blinking.
  // Foreground 28 on 10h gives 80h + 10h + 0Ch = 9Ch. Background 9 is 1001b, whose low three bits
  // are 1, so 0Fh becomes 1Fh.
  const Case cases[] = {
      {"foreground keeps background", 0x17, 14, false, 0x1E},
      {"foreground 16 and up blinks", 0x10, 16 + 12, false, 0x9C},
      {"foreground below 16 ends blinking", 0x9C, 10, false, 0x1A},
      {"background keeps foreground and blink", 0x8E, 1, true, 0x9E},
      {"background takes three bits", 0x0F, 9, true, 0x1F},
  };
  for (const Case& c : cases) {
    platform::TextAttr(c.before);
    if (c.background) {
      platform::TextBackground(static_cast<uint8_t>(c.colour));
    } else {
      platform::TextColor(static_cast<uint8_t>(c.colour));
    }
    EXPECT_EQ(Screen().textAttr, c.after) << c.name;
  }
}

}  // namespace
