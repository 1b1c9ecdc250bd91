// The status screen: the layout row by row (characters and attributes), the
// message window, the progress bar, the alarm pattern and the cursor shape.
#include "support/status_screen.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/screen.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace {

using platform::Screen;

// One expected screen row: 80 characters and 80 attributes, blank in 07h
// where nothing is put.
struct ExpectedRow {
  std::string chars = std::string(80, ' ');
  std::vector<uint8_t> attrs = std::vector<uint8_t>(80, 0x07);

  // Columns count from 1, and the text must end by column 80. A later call overwrites an earlier
  // one, which lets a label or a bar be laid over a ready box row. Returning the row allows calls
  // to be chained.
  ExpectedRow& Put(int column, std::string_view text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      chars[column - 1 + i] = text[i];
      attrs[column - 1 + i] = attr;
    }
    return *this;
  }
};

// Two digits per cell, so a mismatch in the printed strings leads to its column: digits 1 and 2
// are column 1, digits 3 and 4 column 2.
std::string Hex(const std::vector<uint8_t>& attrs) {
  std::string text;
  char pair[3];
  for (uint8_t a : attrs) {
    std::snprintf(pair, sizeof pair, "%02X", a);
    text += pair;
  }
  return text;
}

// Rows count from 1 here and in ScreenRowText, while the cell array starts at 0. Characters and
// attributes are compared apart, so a failure tells which of them is off.
void ExpectRow(int row, const ExpectedRow& expected) {
  std::vector<uint8_t> attrs;
  for (const platform::ScreenCell& cell : Screen().cells[row - 1]) attrs.push_back(cell.attr);
  EXPECT_EQ(platform::ScreenRowText(row), expected.chars) << "characters of row " << row;
  EXPECT_EQ(Hex(attrs), Hex(expected.attrs)) << "attributes of row " << row;
}

std::string Chars(size_t count, char c) { return std::string(count, c); }

const std::string kVertical = "\xB3";

// A frame character, 58 blanks and another frame character make 60 cells, columns 11 to 70.
ExpectedRow PlainBoxRow() {
  return ExpectedRow().Put(11, kVertical + Chars(58, ' ') + kVertical, 0x1F);
}

// A titled frame line: the runs of 196 share out 54 minus the title's length,
// the smaller half on the left.
ExpectedRow TitledRow(char left, char right, const std::string& title, uint8_t titleAttr) {
  // The title may have at most 54 characters, as the subtraction is unsigned. Integer division
  // gives the smaller half: a title of 53 leaves one dash, 0 on the left and 1 on the right.
  const size_t leftRun = (54 - title.size()) / 2;
  const size_t rightRun = 54 - title.size() - leftRun;
  ExpectedRow row;
  row.Put(11, std::string(1, left) + Chars(leftRun, '\xC4') + "\xB4", 0x1F);
  // The corner, the left run and the closing piece take leftRun + 2 cells, then the title follows
  // with a blank on each side. For AB the run is 26, so the title part starts in column 39 and the
  // right piece in column 43.
  row.Put(11 + 2 + static_cast<int>(leftRun), " " + title + " ", titleAttr);
  row.Put(11 + 4 + static_cast<int>(leftRun + title.size()),
          "\xC3" + Chars(rightRun, '\xC4') + std::string(1, right), 0x1F);
  return row;
}

// The titles come from the language file, which is set up for each test. The screen is shared by
// all tests and is therefore reset before and after each one.
class StatusScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.UseLanguageFile();
    platform::ResetScreen();
  }
  void TearDown() override { platform::ResetScreen(); }

  TempTree tree_;
};

TEST_F(StatusScreenTest, LayoutMatchesTheTablesRowByRow) {
  // The expected rows are built from the same language strings as the screen. If these were empty,
  // both sides could agree without showing anything.
  for (int n : {support::kLangMessagesTitle, support::kLangHeaderTail, support::kLangSubtitle,
                support::kLangTopTitle, support::kLangScaleTitle, support::kLangItemLabel,
                support::kLangBottomTitle}) {
    ASSERT_FALSE(support::LanguageString(n).empty()) << "language string " << n;
  }
  support::DrawStatusScreen();

  // Element 0 is unused so that the index is the row number. Rows not filled in below, such as 3
  // to 5 and 20 to 25, are expected to be blank and are compared too.
  std::vector<ExpectedRow> rows(26);
  const std::string programName = support::RevealHiddenText(support::ProgramName);
  const std::string version = support::RevealHiddenText(support::VersionText);
  const std::string head = Chars(9, ' ') + programName + " " + version;
  rows[1]
      .Put(1, head, 0x0B)
      .Put(1 + static_cast<int>(head.size()), " -- ", 0x0D)
      .Put(5 + static_cast<int>(head.size()), support::LanguageString(support::kLangHeaderTail),
           0x0F);
  rows[2].Put(1, Chars(17, ' ') + support::LanguageString(support::kLangSubtitle), 0x0A);
  rows[6] = TitledRow('\xDA', '\xBF', support::LanguageString(support::kLangTopTitle), 0x1E);
  rows[7] = PlainBoxRow().Put(13, support::LanguageString(support::kLangItemLabel) + ": ", 0x1B);
  rows[8] = TitledRow('\xC3', '\xB4', support::LanguageString(support::kLangMessagesTitle), 0x1E);
  for (int row = 9; row <= 13; ++row) rows[row] = PlainBoxRow();
  rows[14] = TitledRow('\xC3', '\xB4', support::LanguageString(support::kLangScaleTitle), 0x1E);
  rows[15] = PlainBoxRow();
  // The scale belongs to the bar one row below, which runs from column 16 to 65 with five cells
  // for every 10 percent. Each number ends over the last cell of its share: 50 percent is 25
  // cells, so the last is column 40, and the 50 stands in columns 39 and 40.
  rows[16]
      .Put(11, kVertical, 0x1F)
      .Put(12, "    ---", 0x17)
      .Put(19, "10", 0x1B).Put(21, "---", 0x17).Put(24, "20", 0x1B).Put(26, "---", 0x17)
      .Put(29, "30", 0x1B).Put(31, "---", 0x17).Put(34, "40", 0x1B).Put(36, "---", 0x17)
      .Put(39, "50", 0x1B).Put(41, "---", 0x17).Put(44, "60", 0x1B).Put(46, "---", 0x17)
      .Put(49, "70", 0x1B).Put(51, "---", 0x17).Put(54, "80", 0x1B).Put(56, "---", 0x17)
      .Put(59, "90", 0x1B).Put(61, "--", 0x17).Put(63, "100    ", 0x1B)
      .Put(70, kVertical, 0x1F);
  // The empty bar lies over a box row: 50 cells of character B0h in its own attribute.
  rows[17] = PlainBoxRow().Put(16, Chars(50, '\xB0'), 0x4C);
  rows[18] = PlainBoxRow();
  // The four blanks count as part of the title when the dashes are shared out. The 0 is then put
  // at a fixed column over the finished line.
  rows[19] =
      TitledRow('\xC0', '\xD9', "    " + support::LanguageString(support::kLangBottomTitle), 0x1A)
          .Put(35, "0", 0x1A);
  for (int row = 1; row <= 25; ++row) ExpectRow(row, rows[row]);

  // The label starts in column 13 and is followed by a colon and a blank, so the item's text
  // begins right behind those two.
  EXPECT_EQ(support::CurrentItemColumn(),
            13 + static_cast<int>(support::LanguageString(support::kLangItemLabel).size()) + 2);
  EXPECT_EQ(Screen().textAttr, 0x1F);
}

// Corners, dashes, joints and blanks always make a line of 60 cells with the title, whatever its
// length.
TEST_F(StatusScreenTest, TitlesShareTheDashesAndAreCutTo54) {
  struct Case {
    const char* name;
    std::string title;
    std::string expected;  // columns 11 to 70
  };
  const std::string t54 = Chars(54, 'T');
  const Case cases[] = {
      {"54 characters leave no dashes", t54, "\xDA\xB4 " + t54 + " \xC3\xBF"},
      {"odd length puts the extra dash right", Chars(53, 'T'),
       "\xDA\xB4 " + Chars(53, 'T') + " \xC3\xC4\xBF"},
      {"one character", "X",
       "\xDA" + Chars(26, '\xC4') + "\xB4 X \xC3" + Chars(27, '\xC4') + "\xBF"},
      {"even length is centred", "AB", "\xDA" + Chars(26, '\xC4') + "\xB4 AB \xC3" +
                                           Chars(26, '\xC4') + "\xBF"},
      {"longer titles are cut", t54 + "CUT", "\xDA\xB4 " + t54 + " \xC3\xBF"},
  };
  for (const Case& c : cases) {
    platform::ResetScreen();
    support::WriteTitledFrameLine(6, 0xDA, 0xBF, c.title, 0x1E);
    // Checks the table's own entry before it is compared with the screen.
    ASSERT_EQ(c.expected.size(), 60u) << c.name;
    EXPECT_EQ(platform::ScreenRowText(6), Chars(10, ' ') + c.expected + Chars(10, ' ')) << c.name;
    // The line ends like a written text line, with the cursor at the start of the next row.
    EXPECT_EQ(Screen().cursorRow, 7) << c.name;
    EXPECT_EQ(Screen().cursorColumn, 1) << c.name;
  }
}

TEST_F(StatusScreenTest, MessageWindowKeepsTheLastFourNewestAtTheBottom) {
  support::DrawStatusScreen();
  const char* texts[] = {"first message", "second message", "third message", "fourth message",
                         "fifth message"};
  for (const char* text : texts) {
    // A small window is set before each message. The message must still land in its place, and the
    // full 80 by 25 window must be in force afterwards.
    platform::Window(1, 1, 40, 10);
    support::ShowMessage(text);
    EXPECT_EQ(Screen().windowRight, 80) << text;
    EXPECT_EQ(Screen().windowBottom, 25) << text;
  }
  ExpectRow(9, PlainBoxRow());
  for (int row = 10; row <= 13; ++row) {
    // Row 10 holds texts[1], the second message, and row 13 holds texts[4], the newest. The first
    // one has scrolled out.
    ExpectRow(row, PlainBoxRow().Put(13, texts[row - 9], 0x1B));
  }
}

// The 60 characters start in column 13 and end in column 72, two columns past the right frame. The
// L half fills columns 13 to 42, the R half the rest.
TEST_F(StatusScreenTest, LongMessageRunsOverTheFrame) {
  support::DrawStatusScreen();
  const std::string text = Chars(30, 'L') + Chars(30, 'R');
  support::ShowMessage(text);
  ExpectRow(13, PlainBoxRow().Put(13, text, 0x1B));
  EXPECT_EQ(static_cast<char>(Screen().cells[12][69].ch), 'R');  // column 70, the frame's place
  EXPECT_EQ(static_cast<char>(Screen().cells[12][71].ch), 'R');  // column 72, outside the box
}

// The bar's 50 cells as text, for counting.
std::string BarCells() { return platform::ScreenRowText(17).substr(15, 50); }

// The count is 50 * done / total with halves rounded up. Rounding halves to the even number would
// give 12 for 12.5 and 14 for 14.5, where 13 and 15 are expected. A done above the total is taken
// as the total, and negative values fill nothing.
TEST_F(StatusScreenTest, ProgressBarFillsTheRoundedShare) {
  struct Case {
    const char* name;
    int32_t done, total;
    size_t filled;
  };
  const Case cases[] = {
      {"0 of 0 fills nothing", 0, 0, 0},
      {"1 of 1 fills all", 1, 1, 50},
      {"7 of 5 counts as 5 of 5", 7, 5, 50},
      {"1 of 3 rounds 16.67 up", 1, 3, 17},
      {"1 of 4 rounds the half 12.5 up", 1, 4, 13},
      {"29 of 100 is an exact half, 14.5", 29, 100, 15},
      {"2 of 3 rounds 33.3 down", 2, 3, 33},
      {"0 of 10 fills nothing", 0, 10, 0},
      {"a negative done fills nothing", -3, 10, 0},
      {"a negative total fills nothing", 5, -1, 0},
      {"32000 of 32000", 32000, 32000, 50},
  };
  for (const Case& c : cases) {
    platform::ResetScreen();
    // Placing the bar again in each round also starts its count afresh; the rows that fill nothing
    // rely on the empty cells drawn here.
    support::InitProgressBar(16, 17, 50, 0x4C);
    support::UpdateProgressBar(c.done, c.total);
    EXPECT_EQ(BarCells(), Chars(c.filled, '\xDB') + Chars(50 - c.filled, '\xB0')) << c.name;
    for (int column = 16; column <= 65; ++column) {
      EXPECT_EQ(Screen().cells[16][column - 1].attr, 0x4C) << c.name << " column " << column;
    }
    EXPECT_EQ(Screen().cells[16][14].attr, 0x07) << c.name;  // column 15
    EXPECT_EQ(Screen().cells[16][65].attr, 0x07) << c.name;  // column 66
  }
}

// Only the number of filled cells decides whether anything is written. A changed count rewrites
// the bar from its first cell on.
TEST_F(StatusScreenTest, ProgressBarIsRedrawnWholeAndOnlyOnChange) {
  support::InitProgressBar(16, 17, 50, 0x4C);
  // An X is put straight into the bar's first cell behind the back of the drawing code. It
  // survives as long as nothing is drawn and disappears with a redraw.
  auto poke = [] { Screen().cells[16][15].ch = 'X'; };  // row 17, column 16
  auto poked = [] { return Screen().cells[16][15].ch == 'X'; };

  poke();
  support::UpdateProgressBar(0, 5);
  EXPECT_TRUE(poked()) << "an empty bar after placing it is not drawn again";

  support::UpdateProgressBar(1, 3);
  EXPECT_FALSE(poked());
  poke();
  support::UpdateProgressBar(1, 3);
  EXPECT_TRUE(poked()) << "the same count writes nothing";
  // 17 of 50 fills 17 cells, as does 1 of 3 with its 16.67 rounded up.
  support::UpdateProgressBar(17, 50);
  EXPECT_TRUE(poked()) << "another share with the same count writes nothing";

  support::UpdateProgressBar(1, 1);
  EXPECT_EQ(BarCells(), Chars(50, '\xDB'));
  // From 50 filled cells down to 13: the 37 cells given up must turn back into empty ones.
  support::UpdateProgressBar(1, 4);
  EXPECT_EQ(BarCells(), Chars(13, '\xDB') + Chars(37, '\xB0')) << "a smaller count is drawn whole";
}

TEST_F(StatusScreenTest, AlarmPlaysTwoRoundsOfNineTonesWithItsPauses) {
  // On the virtual clock the times of the tones can be compared to the exact millisecond.
  platform::UseVirtualClock(2024, 3, 1, 12, 0, 0);
  // The counter need not start at 0, so all expected times are taken relative to this one.
  const uint64_t start = platform::DelayedMilliseconds();
  support::SoundAlarm();
  const uint64_t elapsed = platform::DelayedMilliseconds() - start;

  // Per round: the 200 pause, tones 1 to 3 (225 on, 75 + 75 + 175 off),
  // tones 4 to 6 (525 on, 525 off), tones 7 to 9 (225 on, 75 + 75 off):
  // 200 + 550 + 1050 + 375 = 2175.
  EXPECT_EQ(elapsed, 2u * 2175u);

  struct Tone {
    unsigned on, off;
  };
  // The last tone has no pause of its own; the 200 at the head of the next round separates the
  // rounds.
  const Tone pattern[] = {{75, 75},   {75, 75},   {75, 175}, {175, 175}, {175, 175},
                          {175, 175}, {75, 75},   {75, 75},  {75, 0}};
  std::vector<platform::ToneEvent> expected;
  uint64_t at = start;
  for (int round = 0; round < 2; ++round) {
    at += 200;
    // Each tone gives two events, 875 Hz when it starts and 0 when it stops. The first starts at
    // 200 and stops at 275, the second starts at 350. Two rounds of nine tones make 36 events.
    for (const Tone& tone : pattern) {
      expected.push_back({875, at});
      at += tone.on;
      expected.push_back({0, at});
      at += tone.off;
    }
  }
  const std::vector<platform::ToneEvent>& log = platform::SpeakerLog();
  // The loop below uses one index for both lists, so their lengths must agree first.
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].hz, expected[i].hz) << "event " << i;
    EXPECT_EQ(log[i].atMs, expected[i].atMs) << "event " << i;
  }
  platform::UseHostClock();
}

// Each call must issue exactly one int 10h with 01h in AH, the function that sets the cursor
// shape. A start value of 20h has bit 5 set, which turns the cursor off; 6 and 7 are the scan
// lines of the normal underline.
TEST_F(StatusScreenTest, CursorShapeGoesThroughTheVideoService) {
  struct Case {
    const char* name;
    void (*call)();
    uint8_t start, end;
  };
  const Case cases[] = {
      {"hidden", support::HideCursor, 0x20, 0x00},
      {"normal", support::ShowNormalCursor, 6, 7},
  };
  for (const Case& c : cases) {
    platform::ClearInterruptLog();
    c.call();
    const auto& log = platform::InterruptLog();
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].number, 0x10) << c.name;
    EXPECT_EQ(log[0].ax >> 8, 0x01) << c.name;
    EXPECT_EQ(Screen().cursorStart, c.start) << c.name;
    EXPECT_EQ(Screen().cursorEnd, c.end) << c.name;
  }
}

}  // namespace
