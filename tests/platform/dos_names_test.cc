/*
 * Checks the DOS file name rules with tables: which names fit the 8.3 form, how wildcard patterns
 * match, and how text passes between code page 437 and UTF-8. Each row carries a label for the
 * failure message, and the loops use EXPECT so that one bad row does not hide the others.
 * Utf8ToCp437 refuses text it cannot express, while the two Shown functions put "?" in its place
 * and go on.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

namespace {

using platform::Cp437ToUtf8;
using platform::IsValid83Name;
using platform::MatchesDosPattern;
using platform::Utf8ToCp437;

TEST(DosNames, ValidShortNames) {
  struct Case {
    const char* name;
    std::string_view text;
    bool valid;
  } cases[] = {
      {"plain", "README.TXT", true},
      {"no extension", "FDSCAN", true},
      {"eight and three", "ABCDEFGH.XYZ", true},
      {"lower case", "17.msg", true},
      {"code page letter", "CAF\x82.TXT", true},
      {"nine characters", "ABCDEFGHI", false},
      {"four character extension", "A.TEXT", false},
      {"empty", "", false},
      {"dot alone", ".", false},
      {"dot dot", "..", false},
      {"leading dot", ".PROFILE", false},
      {"trailing dot", "NAME.", false},
      {"second dot", "A.B.C", false},
      {"blank", "MY FILE.TXT", false},
      {"plus", "A+B.TXT", false},
      {"bracket", "A[1].TXT", false},
      {"star", "*.MSG", false},
      {"question mark", "A?.MSG", false},
      {"control character", "A\x01.MSG", false},
      {"delete character", "A\x7f.MSG", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValid83Name(c.text), c.valid) << c.name;
}

// Name and extension match as separate fields. A star fills the rest of its own field only, so "*"
// alone refuses A.TXT, and what follows a star within the field is ignored. A question mark takes
// one character or the end of the field: "FDSCA?" matches FDSCA and FDSCAN but not FDSCANX.
TEST(DosNames, PatternMatching) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* file;
    bool matches;
  } cases[] = {
      {"star extension, no extension", "FDSCAN.*", "FDSCAN", true},
      {"star extension, one character", "FDSCAN.*", "FDSCAN.0", true},
      {"star extension, other name", "FDSCAN.*", "FDSCANX.0", false},
      {"star name", "*.MSG", "17.MSG", true},
      {"star name, case", "*.MSG", "17.msg", true},
      {"star name, other extension", "*.MSG", "17.MSX", false},
      {"star name, longer extension start", "*.MS", "17.MSG", false},
      {"star star", "*.*", "ANYTHING.ELS", true},
      {"star star, no extension", "*.*", "NOEXT", true},
      {"star alone needs no extension", "*", "NOEXT", true},
      {"star alone, extension", "*", "A.TXT", false},
      {"question at end of field", "FDSCA?", "FDSCA", true},
      {"question at end of field, one more", "FDSCA?", "FDSCAN", true},
      {"question does not stretch", "FDSCA?", "FDSCANX", false},
      {"question in extension", "A.M?G", "A.MSG", true},
      {"question at end of extension", "A.MS?", "A.MS", true},
      {"exact, case", "readme.txt", "README.TXT", true},
      {"exact, other", "README.TXT", "README.DOC", false},
      {"characters after star ignored", "*X.TXT", "A.TXT", true},
      {"code page letters fold", "CAF\x82.TXT", "CAFE.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesDosPattern(c.pattern, c.file), c.matches) << c.name;
}

// The final dot goes only when it is the sole dot and follows a plain name of one to eight
// characters. Other texts come back unchanged, so a later validity check still sees what was wrong
// with them.
TEST(DosNames, ALoneTrailingDotMeansNoExtension) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view meant;
  } cases[] = {
      {"name and dot", "NOTES.", "NOTES"},
      {"eight characters and dot", "ABCDEFGH.", "ABCDEFGH"},
      {"with extension", "A.TXT", "A.TXT"},
      {"no dot", "README", "README"},
      {"two dots", "A.B.", "A.B."},
      {"nine characters and dot", "ABCDEFGHI.", "ABCDEFGHI."},
      {"dot alone", ".", "."},
      {"dot dot", "..", ".."},
      {"wildcard name", "*.", "*."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::WithoutEmptyExtension(c.text), c.meant) << c.name;
  }
}

TEST(DosNames, CaseTables) {
  EXPECT_EQ(platform::DosUpper("abz{\x81\x82\x84\xa4\xa6"), "ABZ{\x9a" "E\x8e\xa5\xa6");
  // The two tables are not inverses: \x90 goes down to \x82, but \x82 goes up to E.
  EXPECT_EQ(platform::DosLower("ABZ[\x9a\x8e\x90\xa5"), "abz[\x81\x84\x82\xa4");
  EXPECT_TRUE(platform::HasWildcards("*.MSG"));
  EXPECT_TRUE(platform::HasWildcards("A?"));
  EXPECT_FALSE(platform::HasWildcards("C:\\NETMAIL\\1.MSG"));
}

TEST(DosNames, EveryCodePageByteSurvivesUtf8) {
  std::string all;
  // The 255 bytes from 1 up go through in one string. Two bytes sharing a UTF-8 form could not
  // both come back, so this also shows that the mapping is one-to-one.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string back;
  ASSERT_TRUE(Utf8ToCp437(Cp437ToUtf8(all), &back));
  EXPECT_EQ(back, all);
}

TEST(DosNames, Utf8Translation) {
  EXPECT_EQ(Cp437ToUtf8("caf\x82"), "caf\xc3\xa9");                // é
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb"), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");  // ╔═╗
  // Control bytes and 0x7f keep their ASCII values instead of becoming the pictures code page 437
  // draws for them.
  EXPECT_EQ(Cp437ToUtf8("\x01\x7f"), "\x01\x7f");
  EXPECT_EQ(platform::Cp437CharUtf8(0xe1), "\xc3\x9f");             // ß

  struct Case {
    const char* name;
    std::string_view utf8;
  } refused[] = {
      {"euro sign", "\xe2\x82\xac"},
      {"four-byte character", "\xf0\x9f\x98\x80"},
      {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"stray continuation byte", "a\x80"},
      {"cut sequence", "\xc3"},
      {"overlong slash", "\xc0\xaf"},
      {"Latin-1 byte", "caf\xe9"},
  };
  // Both kinds of failure give false: valid characters with no code page 437 form, such as the
  // euro sign, and malformed bytes. The pair \xc0\xaf would decode to "/" in a lenient decoder, so
  // overlong forms must be refused.
  for (const Case& c : refused) {
    std::string out;
    EXPECT_FALSE(Utf8ToCp437(c.utf8, &out)) << c.name;
  }
}

// Host names shown in a message: each character without a code page 437
// form, and each byte that is not UTF-8, becomes one "?".
TEST(DosNames, Utf8ShownInCodePage437) {
  // Control characters are replaced too, so a line feed in a host name cannot start a new line in
  // the message. A cut sequence counts once: \xe6\x97 before "x" gives a single "?", and the "x"
  // is kept.
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view shown;
  } cases[] = {
      {"ASCII", "Release Notes.pdf", "Release Notes.pdf"},
      {"accented letter", "caf\xc3\xa9.txt", "caf\x82.txt"},
      {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac.txt", "??.txt"},
      {"euro sign", "5\xe2\x82\xac", "5?"},
      {"four-byte character", "a\xf0\x9f\x98\x80" "b", "a?b"},
      {"stray continuation byte", "a\x80" "b", "a?b"},
      {"cut sequence before ASCII", "\xe6\x97x", "?x"},
      {"cut sequence at the end", "x\xc3", "x?"},
      {"Latin-1 byte", "caf\xe9", "caf?"},
      {"line feed", "x\nr2::0:0:::", "x?r2::0:0:::"},
      {"carriage return, tab, escape", "a\rb\tc\x1b[2J", "a?b?c?[2J"},
      {"delete", "a\x7f" "b", "a?b"},
      {"C1 control (NEL)", "a\xc2\x85" "b", "a?b"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Utf8ToCp437Shown(c.utf8), c.shown) << c.name;
}

// Host text written as UTF-8 (standard error, --check): printable characters
// of any script stay, each control character, C1 control and byte that is
// not valid UTF-8 becomes one "?".
TEST(DosNames, Utf8ShownAsUtf8) {
  // The C1 range ends just below U+00A0, so \xc2\x9b is replaced and \xc2\xa0 stays. An overlong
  // form, a surrogate or a value past U+10FFFF gives one "?" for the whole sequence, not one for
  // each byte.
  struct Case {
    const char* name;
    std::string_view utf8;
    std::string_view shown;
  } cases[] = {
      {"ASCII", "/srv/fido/netmail", "/srv/fido/netmail"},
      {"accented letter and Japanese", "caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
      {"four-byte character", "a\xf0\x9f\x98\x80" "b", "a\xf0\x9f\x98\x80" "b"},
      {"line feed", "x\nr2::0:0:::", "x?r2::0:0:::"},
      {"escape sequence", "\x1b]0;owned\x07", "?]0;owned?"},
      {"delete", "a\x7f" "b", "a?b"},
      {"C1 controls", "a\xc2\x80\xc2\x9b" "b", "a??b"},
      {"U+00A0 is no control", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
      {"stray continuation byte", "a\x80" "b", "a?b"},
      {"overlong slash", "a\xc0\xaf" "b", "a?b"},
      {"surrogate", "a\xed\xa0\x80" "b", "a?b"},
      {"past U+10FFFF", "a\xf4\x90\x80\x80" "b", "a?b"},
      {"cut sequence before ASCII", "\xe6\x97x", "?x"},
      {"cut sequence at the end", "x\xc3", "x?"},
      {"Latin-1 byte", "caf\xe9", "caf?"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Utf8Shown(c.utf8), c.shown) << c.name;
}

}  // namespace
