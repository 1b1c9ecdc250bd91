/*
 * Checks the scrambler that hides program texts and the two ways to get them back. ScrambleBlock
 * and UnscrambleBlock work in place with a key passed in, whereas RevealHiddenText and
 * RevealedFixedText use the key last given to InstallProgramKey. RevealedFixedText also keeps its
 * result in a table of slots and returns a reference into it. The installed key is shared by the
 * whole process, so tests that change it put ProgramKey back at their end.
 */
#include "support/hidden_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kKeyA = "ABCDEFGHIJKLMNOP";

// Takes the text by value and scrambles that copy, so the caller's string stays available for
// comparison. The length is passed in 16 bits, which limits a text to 65535 bytes.
std::string Scrambled(std::string text, std::string_view key) {
  support::ScrambleBlock(reinterpret_cast<uint8_t*>(text.data()),
                         static_cast<uint16_t>(text.size()), key);
  return text;
}

std::string Unscrambled(std::string text, std::string_view key) {
  support::UnscrambleBlock(reinterpret_cast<uint8_t*>(text.data()),
                           static_cast<uint16_t>(text.size()), key);
  return text;
}

TEST(ScramblerTest, RoundTripsAndPrefixes) {
  const std::string plain = "Sending file \"C:\\OUT\\README.TXT\" with more than sixteen bytes";
  const std::string stored = Scrambled(plain, kKeyA);
  EXPECT_NE(stored, plain);
  EXPECT_EQ(Unscrambled(stored, kKeyA), plain);
  // Unscrambling a byte must not need the bytes after it, so a cut record still yields a correct
  // beginning. Lengths 16 and 17 lie on either side of the point where the 16-character key starts
  // again.
  for (size_t n : {0u, 1u, 5u, 16u, 17u}) {
    EXPECT_EQ(Unscrambled(stored.substr(0, n), kKeyA), plain.substr(0, n))
        << "a prefix of " << n << " bytes";
  }
}

TEST(ScramblerTest, FirstByteDependsOnTheConstantAlone) {
  // Keys of different content and length give the same first byte, so a one-character text can be
  // read under another key.
  EXPECT_EQ(Scrambled("N", kKeyA), Scrambled("N", "z"));
  EXPECT_EQ(static_cast<uint8_t>(Scrambled("N", kKeyA)[0]), 'N' ^ support::kScramblerConstant);
}

TEST(ScramblerTest, KeyWrapsAfterItsLength) {
  // Eighteen characters reach two positions past the 16-character key, enough to see its first two
  // characters come round again.
  const std::string plain(18, 'x');
  const std::string stored = Scrambled(plain, kKeyA);
  std::string otherFirst(kKeyA), otherSecond(kKeyA);
  otherFirst[0] = '#';
  otherSecond[1] = '#';
  // The stored text stays the same and only one key character differs, so the wrong positions show
  // where that character is used. Key index 0 matters at position 16 but not at 0, where the key
  // plays no part; index 1 matters at 1 and 17.
  const std::string withFirst = Unscrambled(stored, otherFirst);
  const std::string withSecond = Unscrambled(stored, otherSecond);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(withFirst[i] != plain[i], i == 16) << "key character 1 at position " << i;
    EXPECT_EQ(withSecond[i] != plain[i], i == 1 || i == 17) << "key character 2 at position " << i;
  }
}

TEST(RevealHiddenTextTest, UsesTheInstalledKeyAndLeavesTheStoredFormAlone) {
  // The constexpr makes MakeHiddenText run at compile time, with the length given separately from
  // the literal.
  constexpr support::HiddenText kHello = support::MakeHiddenText("Hello", 5, kKeyA);
  constexpr support::HiddenText kEmpty = support::MakeHiddenText("", 0, kKeyA);
  constexpr support::HiddenText kOne = support::MakeHiddenText("Q", 1, kKeyA);
  // A copy taken before the calls, to show that revealing twice does not unscramble the stored
  // bytes in place.
  const support::HiddenText before = kHello;

  support::InstallProgramKey(kKeyA);
  EXPECT_EQ(support::RevealHiddenText(kHello), "Hello");
  EXPECT_EQ(support::RevealHiddenText(kHello), "Hello");
  EXPECT_EQ(support::RevealHiddenText(kEmpty), "");
  EXPECT_EQ(before.bytes, kHello.bytes);

  support::InstallProgramKey("another key 1234");
  // The text was scrambled with kKeyA, so a different installed key gives different characters
  // instead of an error.
  EXPECT_NE(support::RevealHiddenText(kHello), "Hello");
  EXPECT_EQ(support::RevealHiddenText(kOne), "Q") << "one character does not depend on the key";
  support::InstallProgramKey(support::ProgramKey);
}

TEST(RevealedFixedTextTest, KeptPerKeyAndDroppedWithIt) {
  // Every fixed text: the table holds them all at once.
  const support::HiddenText* const texts[] = {
      &support::FirstStringKey,   &support::SecondStringKey, &support::ConfigFileName,
      &support::ProgramName,      &support::VersionText,     &support::SenderTag,
      &support::ProgramIdText,    &support::ZoneLineKeyword, &support::MsgIdKeyword,
      &support::TimeZoneVariable, &support::TimeZoneKeyword, &support::FlagsKeyword,
      &support::RouteKeyword,     &support::RouteTimeWord,   &support::ClosingText};
  // The second key has 16 characters like kKeyA. Going from one key to the other with the same
  // texts shows that plain forms kept under the earlier key are not handed out again.
  for (const std::string_view key : {support::ProgramKey, std::string_view("another key 1234")}) {
    support::InstallProgramKey(key);
    // This pass fills the table under the current key. The next pass asks for each text again, so
    // a text pushed out by another one would be noticed there.
    for (const support::HiddenText* text : texts) {
      EXPECT_EQ(support::RevealedFixedText(*text), support::RevealHiddenText(*text)) << key;
    }
    for (const support::HiddenText* text : texts) {
      // Comparing addresses shows that both calls refer to the same kept string rather than to two
      // equal ones.
      EXPECT_EQ(&support::RevealedFixedText(*text), &support::RevealedFixedText(*text))
          << key << ": kept";
      EXPECT_EQ(support::RevealedFixedText(*text), support::RevealHiddenText(*text))
          << key << ": not overwritten";
    }
  }
  support::InstallProgramKey("");
  EXPECT_EQ(support::RevealedFixedText(support::ProgramName), "")
      << "nothing is revealed without a key";
  support::InstallProgramKey(support::ProgramKey);
  EXPECT_EQ(support::RevealedFixedText(support::ProgramName), "NetAttach-FA");
}

// Seventeen texts side by side: the first and the last take the same slot
// of the table of revealed texts, whatever the slot of the first is.
constexpr support::HiddenText kSideBySide[17] = {
    support::MakeHiddenText("t0", 2, kKeyA),  support::MakeHiddenText("t1", 2, kKeyA),
    support::MakeHiddenText("t2", 2, kKeyA),  support::MakeHiddenText("t3", 2, kKeyA),
    support::MakeHiddenText("t4", 2, kKeyA),  support::MakeHiddenText("t5", 2, kKeyA),
    support::MakeHiddenText("t6", 2, kKeyA),  support::MakeHiddenText("t7", 2, kKeyA),
    support::MakeHiddenText("t8", 2, kKeyA),  support::MakeHiddenText("t9", 2, kKeyA),
    support::MakeHiddenText("ta", 2, kKeyA),  support::MakeHiddenText("tb", 2, kKeyA),
    support::MakeHiddenText("tc", 2, kKeyA),  support::MakeHiddenText("td", 2, kKeyA),
    support::MakeHiddenText("te", 2, kKeyA),  support::MakeHiddenText("tf", 2, kKeyA),
    support::MakeHiddenText("tg", 2, kKeyA)};

// Entries 0 and 16 compete for one slot, so the slot alone cannot identify a text. Asking for them
// in turn, with entry 1 in between, gives "t0" or "tg" wrongly if the table does not check whose
// text it holds.
TEST(RevealedFixedTextTest, TextsOfOneSlotKeepTheirOwnPlainForms) {
  support::InstallProgramKey(kKeyA);
  EXPECT_EQ(support::RevealedFixedText(kSideBySide[0]), "t0");
  EXPECT_EQ(support::RevealedFixedText(kSideBySide[16]), "tg");
  EXPECT_EQ(support::RevealedFixedText(kSideBySide[1]), "t1");
  EXPECT_EQ(support::RevealedFixedText(kSideBySide[0]), "t0");
  EXPECT_EQ(support::RevealedFixedText(kSideBySide[16]), "tg");
  support::InstallProgramKey(support::ProgramKey);
}

// Lengths are checked for each text, contents only for some. A changed text or key shows up here
// first.
TEST(FixedTextsTest, ValuesAndLengthsOfThisBuild) {
  support::InstallProgramKey(support::ProgramKey);
  EXPECT_EQ(support::ProgramKey.size(), 16u);
  const struct {
    const char* name;
    const support::HiddenText& text;
    size_t length;
  } lengths[] = {
      {"FirstStringKey", support::FirstStringKey, 30},
      {"SecondStringKey", support::SecondStringKey, 78},
      {"ConfigFileName", support::ConfigFileName, 12},
      {"ProgramName", support::ProgramName, 12},
      {"VersionText", support::VersionText, 4},
      {"SenderTag", support::SenderTag, 2},
      {"ProgramIdText", support::ProgramIdText, 17},
      {"ZoneLineKeyword", support::ZoneLineKeyword, 4},
      {"MsgIdKeyword", support::MsgIdKeyword, 6},
      {"TimeZoneVariable", support::TimeZoneVariable, 5},
      {"TimeZoneKeyword", support::TimeZoneKeyword, 6},
      {"FlagsKeyword", support::FlagsKeyword, 5},
      {"RouteKeyword", support::RouteKeyword, 3},
      {"RouteTimeWord", support::RouteTimeWord, 2},
      {"ClosingText", support::ClosingText, 16},
  };
  for (const auto& c : lengths) {
    const std::string plain = support::RevealHiddenText(c.text);
    EXPECT_EQ(plain.size(), c.length) << c.name;
    // Only the first `length` stored bytes are compared, so any rest of the array cannot make the
    // two differ by itself.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(c.text.bytes.data()), c.text.length),
              plain)
        << c.name << " is stored scrambled";
  }
  EXPECT_EQ(support::RevealHiddenText(support::ZoneLineKeyword), "INTL");
  // The keywords carry their colon as part of the text: "TZUTC:" has 6 characters, while the
  // variable "TZUTC" has 5.
  EXPECT_EQ(support::RevealHiddenText(support::MsgIdKeyword), "MSGID:");
  EXPECT_EQ(support::RevealHiddenText(support::TimeZoneKeyword), "TZUTC:");
  EXPECT_EQ(support::RevealHiddenText(support::TimeZoneVariable), "TZUTC");
  EXPECT_EQ(support::RevealHiddenText(support::FlagsKeyword), "FLAGS");
  EXPECT_EQ(support::RevealHiddenText(support::RouteKeyword), "Via");
  // The identification text repeats the program name, so the two must change together: 5
  // characters for "PID: " plus 12 for the name give the 17 in the table.
  EXPECT_EQ(support::RevealHiddenText(support::ProgramIdText),
            "PID: " + support::RevealHiddenText(support::ProgramName));
}

}  // namespace
