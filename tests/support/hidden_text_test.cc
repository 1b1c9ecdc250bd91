#include "support/hidden_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kKeyA = "ABCDEFGHIJKLMNOP";

std::string Scrambled(std::string text, std::string_view key) {
  ScrambleBlock(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint16_t>(text.size()), key);
  return text;
}

std::string Unscrambled(std::string text, std::string_view key) {
  UnscrambleBlock(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint16_t>(text.size()),
                  key);
  return text;
}

TEST(ScramblerTest, RoundTripsAndPrefixes) {
  const std::string plain = "Sending file \"C:\\OUT\\README.TXT\" with more than sixteen bytes";
  const std::string stored = Scrambled(plain, kKeyA);
  EXPECT_NE(stored, plain);
  EXPECT_EQ(Unscrambled(stored, kKeyA), plain);
  for (size_t n : {0u, 1u, 5u, 16u, 17u}) {
    EXPECT_EQ(Unscrambled(stored.substr(0, n), kKeyA), plain.substr(0, n))
        << "a prefix of " << n << " bytes";
  }
}

TEST(ScramblerTest, FirstByteDependsOnTheConstantAlone) {
  EXPECT_EQ(Scrambled("N", kKeyA), Scrambled("N", "z"));
  EXPECT_EQ(static_cast<uint8_t>(Scrambled("N", kKeyA)[0]), 'N' ^ kScramblerConstant);
}

TEST(ScramblerTest, KeyWrapsAfterItsLength) {
  const std::string plain(18, 'x');
  const std::string stored = Scrambled(plain, kKeyA);
  std::string otherFirst(kKeyA), otherSecond(kKeyA);
  otherFirst[0] = '#';
  otherSecond[1] = '#';
  const std::string withFirst = Unscrambled(stored, otherFirst);
  const std::string withSecond = Unscrambled(stored, otherSecond);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(withFirst[i] != plain[i], i == 16) << "key character 1 at position " << i;
    EXPECT_EQ(withSecond[i] != plain[i], i == 1 || i == 17) << "key character 2 at position " << i;
  }
}

TEST(RevealHiddenTextTest, UsesTheInstalledKeyAndLeavesTheStoredFormAlone) {
  constexpr HiddenText kHello = MakeHiddenText("Hello", 5, kKeyA);
  constexpr HiddenText kEmpty = MakeHiddenText("", 0, kKeyA);
  constexpr HiddenText kOne = MakeHiddenText("Q", 1, kKeyA);
  const HiddenText before = kHello;

  InstallProgramKey(kKeyA);
  EXPECT_EQ(RevealHiddenText(kHello), "Hello");
  EXPECT_EQ(RevealHiddenText(kHello), "Hello");
  EXPECT_EQ(RevealHiddenText(kEmpty), "");
  EXPECT_EQ(before.bytes, kHello.bytes);

  InstallProgramKey("another key 1234");
  EXPECT_NE(RevealHiddenText(kHello), "Hello");
  EXPECT_EQ(RevealHiddenText(kOne), "Q") << "one character does not depend on the key";
  InstallProgramKey(ProgramKey);
}

TEST(RevealedFixedTextTest, KeptPerKeyAndDroppedWithIt) {
  // Every fixed text: the table holds them all at once.
  const HiddenText* const texts[] = {
      &FirstStringKey,  &SecondStringKey,  &ConfigFileName,  &ProgramName,  &VersionText,
      &SenderTag,       &ProgramIdText,    &ZoneLineKeyword, &MsgIdKeyword, &TimeZoneVariable,
      &TimeZoneKeyword, &FlagsKeyword,     &RouteKeyword,    &RouteTimeWord, &ClosingText};
  for (const std::string_view key : {ProgramKey, std::string_view("another key 1234")}) {
    InstallProgramKey(key);
    for (const HiddenText* text : texts) {
      EXPECT_EQ(RevealedFixedText(*text), RevealHiddenText(*text)) << key;
    }
    for (const HiddenText* text : texts) {
      EXPECT_EQ(&RevealedFixedText(*text), &RevealedFixedText(*text)) << key << ": kept";
      EXPECT_EQ(RevealedFixedText(*text), RevealHiddenText(*text)) << key << ": not overwritten";
    }
  }
  InstallProgramKey("");
  EXPECT_EQ(RevealedFixedText(ProgramName), "") << "nothing is revealed without a key";
  InstallProgramKey(ProgramKey);
  EXPECT_EQ(RevealedFixedText(ProgramName), "NetAttach-FA");
}

// Seventeen texts side by side: the first and the last take the same slot
// of the table of revealed texts, whatever the slot of the first is.
constexpr HiddenText kSideBySide[17] = {
    MakeHiddenText("t0", 2, kKeyA),  MakeHiddenText("t1", 2, kKeyA),
    MakeHiddenText("t2", 2, kKeyA),  MakeHiddenText("t3", 2, kKeyA),
    MakeHiddenText("t4", 2, kKeyA),  MakeHiddenText("t5", 2, kKeyA),
    MakeHiddenText("t6", 2, kKeyA),  MakeHiddenText("t7", 2, kKeyA),
    MakeHiddenText("t8", 2, kKeyA),  MakeHiddenText("t9", 2, kKeyA),
    MakeHiddenText("ta", 2, kKeyA),  MakeHiddenText("tb", 2, kKeyA),
    MakeHiddenText("tc", 2, kKeyA),  MakeHiddenText("td", 2, kKeyA),
    MakeHiddenText("te", 2, kKeyA),  MakeHiddenText("tf", 2, kKeyA),
    MakeHiddenText("tg", 2, kKeyA)};

TEST(RevealedFixedTextTest, TextsOfOneSlotKeepTheirOwnPlainForms) {
  InstallProgramKey(kKeyA);
  EXPECT_EQ(RevealedFixedText(kSideBySide[0]), "t0");
  EXPECT_EQ(RevealedFixedText(kSideBySide[16]), "tg");
  EXPECT_EQ(RevealedFixedText(kSideBySide[1]), "t1");
  EXPECT_EQ(RevealedFixedText(kSideBySide[0]), "t0");
  EXPECT_EQ(RevealedFixedText(kSideBySide[16]), "tg");
  InstallProgramKey(ProgramKey);
}

TEST(FixedTextsTest, ValuesAndLengthsOfThisBuild) {
  InstallProgramKey(ProgramKey);
  EXPECT_EQ(ProgramKey.size(), 16u);
  const struct {
    const char* name;
    const HiddenText& text;
    size_t length;
  } lengths[] = {
      {"FirstStringKey", FirstStringKey, 30},   {"SecondStringKey", SecondStringKey, 78},
      {"ConfigFileName", ConfigFileName, 12},   {"ProgramName", ProgramName, 12},
      {"VersionText", VersionText, 4},          {"SenderTag", SenderTag, 2},
      {"ProgramIdText", ProgramIdText, 17},     {"ZoneLineKeyword", ZoneLineKeyword, 4},
      {"MsgIdKeyword", MsgIdKeyword, 6},        {"TimeZoneVariable", TimeZoneVariable, 5},
      {"TimeZoneKeyword", TimeZoneKeyword, 6},  {"FlagsKeyword", FlagsKeyword, 5},
      {"RouteKeyword", RouteKeyword, 3},        {"RouteTimeWord", RouteTimeWord, 2},
      {"ClosingText", ClosingText, 16},
  };
  for (const auto& c : lengths) {
    const std::string plain = RevealHiddenText(c.text);
    EXPECT_EQ(plain.size(), c.length) << c.name;
    EXPECT_NE(std::string(reinterpret_cast<const char*>(c.text.bytes.data()), c.text.length),
              plain)
        << c.name << " is stored scrambled";
  }
  EXPECT_EQ(RevealHiddenText(ZoneLineKeyword), "INTL");
  EXPECT_EQ(RevealHiddenText(MsgIdKeyword), "MSGID:");
  EXPECT_EQ(RevealHiddenText(TimeZoneKeyword), "TZUTC:");
  EXPECT_EQ(RevealHiddenText(TimeZoneVariable), "TZUTC");
  EXPECT_EQ(RevealHiddenText(FlagsKeyword), "FLAGS");
  EXPECT_EQ(RevealHiddenText(RouteKeyword), "Via");
  EXPECT_EQ(RevealHiddenText(ProgramIdText), "PID: " + RevealHiddenText(ProgramName));
}

}  // namespace
