/*
 * Checks the editing and searching of the one shared message text buffer, whose content outlives a
 * test. Each test therefore starts by clearing and filling it, through Load or FillLeaving, and
 * then compares the used bytes, the used count or the line found. Positions count from 1, and the
 * buffer has a fixed capacity at which insertion is cut short.
 */
#include "netmail/message_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Builds the string from the used count, not up to a zero byte, so a wrong count shows up as a
// wrong text.
std::string UsedText() {
  return std::string(reinterpret_cast<const char*>(netmail::MessageText.bytes),
                     netmail::MessageText.used);
}

// A failed ASSERT leaves only this function; the calling test carries on with whatever the buffer
// then holds.
void Load(const std::string& text) {
  netmail::clearText();
  ASSERT_TRUE(netmail::appendText(text));
}

TEST(MessageTextTest, InsertAtOneMovesTheWholeTextRight) {
  Load("kludge\r");
  EXPECT_TRUE(netmail::insertText(1, "first\r"));
  EXPECT_EQ(UsedText(), "first\rkludge\r");
  // "first\r" fills positions 1 to 6, so 7 puts the new text directly before "kludge".
  EXPECT_TRUE(netmail::insertText(7, "mid"));
  EXPECT_EQ(UsedText(), "first\rmidkludge\r");
  EXPECT_TRUE(netmail::appendText("end"));
  EXPECT_EQ(UsedText(), "first\rmidkludge\rend");
  EXPECT_TRUE(netmail::insertText(3, ""));
  EXPECT_EQ(netmail::MessageText.used, 19u);
}

// With three bytes used, positions 1 to 4 are usable, 4 being the append position; 0 and 5 lie
// just outside.
TEST(MessageTextTest, PositionOutsideTheTextIsRefused) {
  Load("abc");
  EXPECT_FALSE(netmail::insertText(0, "x"));
  EXPECT_FALSE(netmail::insertText(5, "x"));
  EXPECT_EQ(UsedText(), "abc");
}

TEST(MessageTextTest, ClearTextEmptiesAndZeroes) {
  Load("\x01PID: text\r");
  netmail::clearText();
  EXPECT_EQ(netmail::MessageText.used, 0u);
  EXPECT_EQ(netmail::MessageText.bytes[0], 0);
  EXPECT_FALSE(netmail::findLine("\x01PID").found);
}

TEST(MessageTextTest, FindLineSpansTheRestOfTheLine) {
  const struct {
    const char* name;
    std::string text;
    std::string pattern;
    bool found;
    // The span runs from the match through the first CR at or after the pattern's last byte, plus
    // an LF right behind it. In "xABcd\r\ny", "AB" starts at 2 and "ABcd\r\n" gives 6. Without a
    // CR it runs to the end of the text; without a match both are 0.
    uint32_t start, span;
  } cases[] = {
      {"at the end without CR", "abc\rxyz", "yz", true, 6, 2},
      {"match, two bytes, CR LF", std::string("xABcd\r\ny"), "AB", true, 2, 6},
      {"pattern ending with CR", "ab\rcd", "b\r", true, 2, 2},
      {"pattern ending with CR, LF after", "ab\r\ncd", "b\r", true, 2, 3},
      {"to the first CR only", "\x01PID: X 1.00\r\x01" "FLAGS\r", "\x01PID", true, 1, 13},
      {"first occurrence wins", "ab\rab\r", "ab", true, 1, 3},
      {"LF alone ends no line", "ab\ncd", "a", true, 1, 5},
      {"CR at the very end", "ab\r", "a", true, 1, 3},
      {"case-sensitive", "\x01pid: x\r", "\x01PID", false, 0, 0},
      {"not found", "abc\r", "x", false, 0, 0},
      {"longer than the text", "ab", "abc", false, 0, 0},
      {"empty pattern", "abc\r", "", false, 0, 0},
  };
  for (const auto& c : cases) {
    Load(c.text);
    netmail::FoundLine line = netmail::findLine(c.pattern);
    EXPECT_EQ(line.found, c.found) << c.name;
    EXPECT_EQ(line.start, c.start) << c.name;
    EXPECT_EQ(line.span, c.span) << c.name;
  }
}

TEST(MessageTextTest, FindLineSearchesOnlyTheUsedPart) {
  Load("abc\rdef\r");
  netmail::clearText();
  ASSERT_TRUE(netmail::appendText("abc\r"));
  EXPECT_FALSE(netmail::findLine("def").found);
}

// Fills the buffer up to `room` free bytes with a recognisable pattern.
std::string FillLeaving(uint32_t room) {
  netmail::clearText();
  std::string all;
  while (netmail::MessageText.used < netmail::MessageTextCapacity - room) {
    uint32_t left = netmail::MessageTextCapacity - room - netmail::MessageText.used;
    // The letter changes from one piece to the next (offsets 0, 200 and 400 give 'a', 's' and
    // 'k'), so bytes moved or lost show in a comparison.
    std::string line(std::min<uint32_t>(left, 200), static_cast<char>('a' + all.size() % 26));
    EXPECT_TRUE(netmail::appendText(line));
    all += line;
  }
  return all;
}

TEST(MessageTextTest, InsertionPastTheCapacityInsertsOnlyWhatFits) {
  const struct {
    const char* name;
    bool atStart;
  } cases[] = {{"append", false}, {"insert at 1", true}};
  for (const auto& c : cases) {
    std::string before = FillLeaving(8);
    uint32_t position = c.atStart ? 1 : netmail::MessageText.used + 1;
    // Of the 20 bytes 8 fit, so "01234567" goes in although the result is false.
    EXPECT_FALSE(netmail::insertText(position, "0123456789ABCDEFGHIJ")) << c.name;
    EXPECT_EQ(netmail::MessageText.used, netmail::MessageTextCapacity) << c.name;
    EXPECT_EQ(netmail::TextRoom(), 0u) << c.name;
    // Nothing of the old text is lost: only the new text is cut.
    EXPECT_EQ(UsedText(), c.atStart ? "01234567" + before : before + "01234567") << c.name;
    EXPECT_FALSE(netmail::appendText("x")) << c.name;
    EXPECT_FALSE(netmail::insertText(1, "x")) << c.name;
    EXPECT_EQ(netmail::MessageText.used, netmail::MessageTextCapacity) << c.name;
    EXPECT_EQ(UsedText(), c.atStart ? "01234567" + before : before + "01234567") << c.name;
  }
  netmail::clearText();
  // A full buffer takes text again once cleared.
  EXPECT_TRUE(netmail::appendText(std::string(255, 'z')));
}

TEST(MessageTextTest, ExactFitIsNoOverflow) {
  FillLeaving(5);
  EXPECT_TRUE(netmail::appendText("12345"));
  EXPECT_EQ(netmail::MessageText.used, netmail::MessageTextCapacity);
  netmail::FoundLine line = netmail::findLine("12345");
  EXPECT_TRUE(line.found);
  // The fill holds letters only, so the digits match just at the last five bytes.
  EXPECT_EQ(line.start, netmail::MessageTextCapacity - 4);
  EXPECT_EQ(line.span, 5u);
}

}  // namespace
