/*
 * Pins down the text helpers in support: word splitting, lenient and strict number parsing, number
 * formatting, trimming, code page 437 case mapping and byte search. Most tests walk a table whose
 * row name is printed on failure. The upper-case table test differs: it sets up the emulated
 * machine and reads its interrupt log to see which DOS calls the table setup made.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include "platform/interrupts.h"

namespace {

struct WordCase {
  const char* name;
  std::string line;
  std::vector<std::string> words;  // successive FirstWord results
  std::string restAfter;           // rest after the last of them
};

TEST(FirstWordTest, SplitsAtSingleBlanks) {
  const WordCase cases[] = {
      {"leading blanks skipped, one blank consumed", "   SEND  C:\\OUT 2:1/1",
       {"SEND", "C:\\OUT"}, "2:1/1"},
      {"after the first word the doubled blank stays", "   SEND  C:\\OUT 2:1/1", {"SEND"},
       " C:\\OUT 2:1/1"},
      {"no blank: whole text", "WORD", {"WORD"}, ""},
      {"tab is part of a word", "SEND\tX Y", {"SEND\tX"}, "Y"},
      {"blanks only", "    ", {""}, ""},
      {"empty", "", {""}, ""},
      {"trailing blank consumed", "A ", {"A"}, ""},
  };
  for (const WordCase& c : cases) {
    // FirstWord takes the word off the front of its argument, so one copy is passed on from call
    // to call and what is left is compared at the end.
    std::string rest = c.line;
    for (const std::string& expected : c.words)
      EXPECT_EQ(support::FirstWord(rest), expected) << c.name;
    EXPECT_EQ(rest, c.restAfter) << c.name;
  }
}

struct IntCase {
  const char* name;
  std::string text;
  int32_t value;
};

TEST(ParseIntLenientTest, TakesTheLeadingNumber) {
  // Parsing stops at the first character that does not fit, and with no digits the result is 0. In
  // the 30-character rows, 29 blanks leave room for only the "1" of "12", while 28 blanks let both
  // digits in. On overflow the digit that no longer fits is dropped: 21474836479 gives 2147483647.
  const IntCase cases[] = {
      {"plain", "12", 12},
      {"leading blank", " 12", 12},
      {"minus inside cuts", "12-3", 12},
      {"file name", "12.MSG", 12},
      {"domain", "12@net", 12},
      {"trailing blank", "12 ", 12},
      {"letter first", "x1", 0},
      {"empty", "", 0},
      {"blanks only", "   ", 0},
      {"sign alone", "-", 0},
      {"plus sign", "+7", 7},
      {"negative", "-42", -42},
      {"hexadecimal", "$1F", 31},
      {"hexadecimal lower case", "$1f", 31},
      {"hexadecimal cut at a non-digit", "$1FG", 31},
      {"dollar alone", "$", 0},
      {"negative hexadecimal", "-$10", -16},
      {"only the first 30 characters", std::string(29, ' ') + "12", 1},
      {"30 characters used whole", std::string(28, ' ') + "12", 12},
      {"largest", "2147483647", 2147483647},
      {"smallest", "-2147483648", INT32_MIN},
      {"overflow keeps the digits that fit", "21474836479", 2147483647},
      {"eight hex digits fill 32 bits", "$FFFFFFFF", -1},
  };
  for (const IntCase& c : cases) EXPECT_EQ(support::ParseIntLenient(c.text), c.value) << c.name;
}

struct HexCase {
  const char* name;
  std::string text;
  bool ok;
  uint16_t value;  // the number, or the failure position
};

TEST(ParseWordHexTest, SuffixesPrefixesAndFailures) {
  // On failure the value holds the one-based position of the offending character, counted with
  // leading blanks: " 1z" fails at 3. A text that ends too early gives the position after its end,
  // or 1 when empty. Good numbers keep their low 16 bits, so 65537 gives 1 and -1 gives 0xFFFF.
  const HexCase cases[] = {
      {"h suffix", "12h", true, 18},
      {"H suffix", "1AH", true, 26},
      {"0X prefix", "0X1f", true, 31},
      {"0x prefix", "0x1A", true, 26},
      {"H alone is no suffix", "H", false, 1},
      {"trailing blanks dropped", "12 ", true, 12},
      {"decimal", "999", true, 999},
      {"low 16 bits", "65537", true, 1},
      {"negative wraps", "-1", true, 0xFFFF},
      {"0x alone is no prefix", "0x", false, 2},
      {"failure position", "12z4", false, 3},
      {"empty", "", false, 1},
      {"leading blank counted in the position", " 1z", false, 3},
  };
  for (const HexCase& c : cases) {
    // Starts from a value that no row expects, so a call that leaves the output untouched is
    // noticed.
    uint16_t value = 0xBEEF;
    EXPECT_EQ(support::ParseWordHex(c.text, &value), c.ok) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(NumberTextTest, Formats) {
  EXPECT_EQ(support::IntToText(0), "0");
  EXPECT_EQ(support::IntToText(-17), "-17");
  EXPECT_EQ(support::IntToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(support::ZeroPadded(7, 3), "007");
  EXPECT_EQ(support::ZeroPadded(1234, 2), "1234");
  // The width counts the sign, and the zeros go in front of it: two characters "-5" get two zeros.
  EXPECT_EQ(support::ZeroPadded(-5, 4), "00-5");
  EXPECT_EQ(support::TwoDigits(7), "07");
  EXPECT_EQ(support::TwoDigits(100), "100");
  EXPECT_EQ(support::TwoDigits(0), "00");
  EXPECT_EQ(support::HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(support::HexWord(0x00A1), "00A1");
  EXPECT_EQ(support::HexLong(1), "00000001");
  EXPECT_EQ(support::HexLong(0x12AB34CD), "12AB34CD");
  EXPECT_EQ(support::RepeatChar('-', 0), "");
  EXPECT_EQ(support::RepeatChar('-', 10), "----------");
  EXPECT_EQ(support::PadLeft("ab", ' ', 5), "   ab");
  EXPECT_EQ(support::PadLeft("abcdef", ' ', 5), "abcdef");
}

TEST(NumberTextTest, PutIntTextWritesWhatIntToTextGives) {
  for (const int32_t value : {0, 7, -17, 65535, INT32_MAX, INT32_MIN}) {
    char out[support::kIntTextMax + 1];
    // The extra byte behind the allowed room is a guard. INT32_MIN gives the longest text, 11
    // characters, and must not reach it.
    out[support::kIntTextMax] = '#';
    const size_t length = support::PutIntText(out, value);
    // The string is built from the returned length, so the test does not depend on a terminating
    // zero.
    EXPECT_EQ(std::string(out, length), support::IntToText(value)) << value;
    EXPECT_EQ(out[support::kIntTextMax], '#') << value << " wrote past its room";
  }
}

TEST(TextTest, AssignCutReplacesTheWholeText) {
  std::string field = "a longer text than the next one";
  // The first assignment is shorter than the old text, and the later ones are shorter again, so
  // leftovers from the previous value would show.
  support::AssignCut(&field, "abcdef", 3);
  EXPECT_EQ(field, "abc");
  support::AssignCut(&field, "xy", 3);
  EXPECT_EQ(field, "xy");
  support::AssignCut(&field, "", 3);
  EXPECT_EQ(field, "");
}

TEST(TextTest, TrimAndCut) {
  // The length 10 is given because the text holds a zero byte, where a plain literal would end.
  // The zero counts as a blank at the edge, while the blank between A and B stays.
  EXPECT_EQ(support::TrimBlanks(std::string("\t \0 A B \r\n", 10)), "A B");
  EXPECT_EQ(support::TrimBlanks("   "), "");
  // 0xFF is negative where char is signed; a signed comparison with the blank would wrongly trim
  // it.
  EXPECT_EQ(support::TrimBlanks("\xFF" "A"), "\xFF" "A");
  EXPECT_EQ(support::CutTo("abcdef", 3), "abc");
  EXPECT_EQ(support::CutTo("ab", 3), "ab");
}

TEST(CaseTest, TablesForCodePage437) {
  EXPECT_EQ(support::LowerCase("00FF"), "00ff");
  EXPECT_EQ(support::UpperCase("c:\\netmail"), "C:\\NETMAIL");
  // u-umlaut, e-acute, a-ring, n-tilde; 166 (ordinal a) and 225 stay.
  EXPECT_EQ(support::UpperCase("\x81\x82\x86\xA4\xA6\xE1"), "\x9A\x45\x8F\xA5\xA6\xE1");
  // The mapping is not a round trip for each letter: 0x90 lowers to 0x82, but 0x82 was raised to a
  // plain E (0x45) above.
  EXPECT_EQ(support::LowerCase("\x9A\x8E\x90\xA5\xA6Z"), "\x81\x84\x82\xA4\xA6z");
  // These characters sit directly beside the ASCII letter ranges, so a range check that is off by
  // one would change them.
  EXPECT_EQ(support::UpperCase("{@[`"), "{@[`");
}

TEST(CaseTest, UpperCaseTableAsksTheCountryMappingFromDos3On) {
  platform::ResetMachine();
  platform::Machine().dosMajor = 2;
  // Clears the log after the machine is set up, so that only calls made by InitUpperCaseTable are
  // looked at.
  platform::ClearInterruptLog();
  support::InitUpperCaseTable();
  for (const platform::InterruptCall& call : platform::InterruptLog()) {
    EXPECT_NE(call.ax, 0x6520) << "DOS 2 has no country case mapping";
  }

  // Undoes the DOS 2 setting; from here the machine has its start values again.
  platform::ResetMachine();
  platform::ClearInterruptLog();
  support::InitUpperCaseTable();
  int mappingCalls = 0;
  for (const platform::InterruptCall& call : platform::InterruptLog()) {
    // Counts only function 0x65, subfunction 0x20 of interrupt 0x21, which is the DOS call that
    // capitalizes one character.
    if (call.number == 0x21 && call.ax == 0x6520) ++mappingCalls;
  }
  EXPECT_EQ(mappingCalls, 38);
  EXPECT_EQ(support::UpperCase("\x81\x84\xA4"), "\x9A\x8E\xA5");
}

struct FindCase {
  const char* name;
  std::string buffer;
  std::string pattern;
  uint16_t offset;
};

TEST(FindBytesTest, FirstExactOccurrence) {
  // An offset of 0xFFFF means not found, and an empty pattern counts as not found too. In the
  // zero-byte row the zero at 1 is followed by b, so the match is the one at 3, followed by c.
  const FindCase cases[] = {
      {"at start", "\x01PID: X", "\x01PID:", 0},
      {"later, after a partial hit", "PIPID", "PID", 2},
      {"case matters", "pid PID", "PID", 4},
      {"at the very end", "abcXY", "XY", 3},
      {"absent", "abc", "abd", 0xFFFF},
      {"empty pattern", "abc", "", 0xFFFF},
      {"pattern longer than buffer", "ab", "abc", 0xFFFF},
      {"zero bytes compared", std::string("a\0b\0c", 5), std::string("\0c", 2), 3},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(support::FindBytes(reinterpret_cast<const uint8_t*>(c.buffer.data()),
                        static_cast<uint16_t>(c.buffer.size()),
                        reinterpret_cast<const uint8_t*>(c.pattern.data()),
                        static_cast<uint16_t>(c.pattern.size())),
              c.offset)
        << c.name;
  }
}

}  // namespace
