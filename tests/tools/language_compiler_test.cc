/*
 * Checks the language compiler in both directions, through its functions and through the command
 * line. Compiled calls the compile function with the program's keys and gives the bytes that most
 * other checks build on, while RunTool drives the whole tool and captures its two output streams.
 * Layout tests compare those bytes with offsets worked out by hand, and reading tests put them
 * into a temporary tree and load them with the program's own reader. A TempTree has to exist
 * before the string keys are revealed, so the tests create one first even where they write no
 * file.
 */
#include "../../tools/language_compiler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/byte_order.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool in this process with `args` after the program name. The pointers in argv point
// into the strings of `args`, so `args` must not change once argv has been filled.
ToolRun RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "netattach-strings");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // The closing null pointer follows the convention for argv and is not part of argc, which is
  // taken from args.size().
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = RunStringsTool(static_cast<int>(args.size()), argv.data());
  ToolRun run{status, testing::internal::GetCapturedStdout(),
              testing::internal::GetCapturedStderr()};
  return run;
}

// Both keys as the program reveals them (TempTree installs the program key).
void UseProgramKeys() {
  // The reader unscrambles with the keys set here, so the tests call this before LoadStringIndex.
  support::SetStringKeys(support::RevealHiddenText(support::FirstStringKey),
                         support::RevealHiddenText(support::SecondStringKey));
}

// Compiles a source that is expected to be good. A refusal fails the test with the first message
// but does not stop it, and the result is then an empty string, because the compiler fills the
// file only on success.
std::string Compiled(std::string_view source) {
  std::string file;
  std::vector<std::string> errors;
  EXPECT_TRUE(
      CompileLanguageSource(source, "src.txt", support::RevealHiddenText(support::FirstStringKey),
                            support::RevealHiddenText(support::SecondStringKey), &file, &errors))
      << (errors.empty() ? "" : errors[0]);
  return file;
}

TEST(LanguageCompilerTest, RefusesBadSourcesAndWritesNothing) {
  // The limits in the expected messages come from the constant, so the cases still hold when
  // string numbers are added.
  const std::string end = std::to_string(support::kLangStringNumberEnd);
  const std::string range = "is outside 0.." + std::to_string(support::kLangStringNumberEnd - 1);
  const struct {
    const char* name;
    std::string source;
    std::string message;  // expected on standard error after "SOURCE:"
  } cases[] = {
      {"character outside code page 437", "1 Price: 5 \xE2\x82\xAC\n", "1: character U+20AC"},
      {"invalid UTF-8", "1 caf\xC3(\n", "1: the text is not valid UTF-8"},
      {"number past the highest allocated", end + " Too far\n",
       "1: string number " + end + " " + range},
      {"number far past it", "99999 x\n", "1: string number 99999 " + range},
      {"huge number", "99999999999 x\n", "1: string number 99999999999 " + range},
      {"number given twice", "1 One\n1 Again\n", "2: string 1 is given twice"},
      {"text over 255 bytes", "2 " + std::string(256, 'x') + "\n", "1: the text has 256 bytes"},
      {"no number", "Text without number\n", "1: malformed line"},
      {"negative number", "-1 x\n", "1: malformed line"},
      {"number glued to text", "12x text\n", "1: malformed line"},
      {"tab instead of blank", "12\ttext\n", "1: malformed line"},
      {"blank before the number", " 12 text\n", "1: malformed line"},
      {"carriage return inside", "3 a\rb\n", "1: a carriage return"},
      {"line numbers count comments and blank lines", "# c\n\n1 ok\n4 \xE2\x82\xAC\n",
       "4: character U+20AC"},
  };
  for (const auto& c : cases) {
    TempTree tree;
    tree.WriteFile("src.txt", c.source);
    const ToolRun run = RunTool({"compile", tree.Host("src.txt"), tree.Host("OUT.DAT")});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(tree.Host("src.txt") + ":" + c.message), std::string::npos)
        << c.name << ": " << run.err;
    // The tool opens the output only after the whole source has compiled, so a refusal must not
    // leave even an empty file.
    EXPECT_FALSE(tree.Exists("OUT.DAT")) << c.name;
  }
}

TEST(LanguageCompilerTest, ReportsEveryBadLineAndKeepsAnOldOutput) {
  TempTree tree;
  tree.WriteFile("src.txt", "1 ok\n" + std::to_string(support::kLangStringNumberEnd) + " a\nbad\n");
  tree.WriteFile("OUT.DAT", "old");
  const ToolRun run = RunTool({"compile", tree.Host("src.txt"), tree.Host("OUT.DAT")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("src.txt:2:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("src.txt:3:"), std::string::npos) << run.err;
  EXPECT_EQ(tree.ReadFile("OUT.DAT"), "old");
}

TEST(LanguageCompilerTest, CommandLineAndFileErrors) {
  TempTree tree;
  EXPECT_EQ(RunTool({}).status, 1);
  EXPECT_EQ(RunTool({"compile", "only-one"}).status, 1);
  EXPECT_EQ(RunTool({"translate", "a", "b"}).status, 1);
  EXPECT_EQ(RunTool({"compile", tree.Host("missing.txt"), tree.Host("OUT.DAT")}).status, 1);
  EXPECT_FALSE(tree.Exists("OUT.DAT"));

  // One byte less than the 596 of the fixed index, so the length check refuses it before the
  // version is looked at.
  tree.WriteFile("short.dat", std::string(595, '\0'));
  EXPECT_EQ(RunTool({"dump", tree.Host("short.dat")}).status, 1);
  // Exactly 596 bytes pass the length check and reach the version check. The version is stored low
  // byte first: 65 + 1 * 256 = 321.
  std::string wrongVersion(596, '\0');
  wrongVersion[0] = 65;
  wrongVersion[1] = 1;
  tree.WriteFile("v321.dat", wrongVersion);
  const ToolRun run = RunTool({"dump", tree.Host("v321.dat")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("version 321"), std::string::npos) << run.err;
}

TEST(LanguageCompilerTest, LayoutOfTheFile) {
  // Nothing is written to this tree; it is here for the program key, which Compiled needs to
  // reveal the string keys.
  TempTree tree;
  // The source is out of order on purpose: records follow the string numbers, so "C" of string 0
  // comes before "AB" of string 2. String 67 lies in the extension and leaves 66 as an absent
  // entry before it.
  const std::string file = Compiled("2 AB\n0 C\n67 D\n");
  const size_t entries = support::kLangStringNumberEnd - 66;
  // The extension starts at 596 + 3 = 599, after the three bytes of "C" and "AB". Its count takes
  // 2 bytes and each entry 7, and then its records begin. The file is one byte longer than that,
  // for "D".
  const size_t extensionRecords = 596 + 3 + 2 + 7 * entries;
  ASSERT_EQ(file.size(), extensionRecords + 1);
  EXPECT_EQ(file.substr(0, 2), std::string("\x41\x00", 2)) << "version 65";
  // The marker and the extension's offset, 599 (after the fixed records).
  EXPECT_EQ(file.substr(2, 8), std::string("EXT1\x57\x02\0\0", 8));
  // The header fields end at byte 10 and the entries begin at 134, which leaves 124 zero bytes.
  EXPECT_EQ(file.substr(10, 124), std::string(124, '\0'));
  // Entry 0: offset 596, length 1; entry 1 absent; entry 2: offset 597, length 2.
  EXPECT_EQ(file.substr(134, 21), std::string("\x54\x02\0\0\x01\0\0"
                                              "\0\0\0\0\0\0\0"
                                              "\x55\x02\0\0\x02\0\0",
                                              21));
  // Entries 3 to 65 are absent, so all is zero from 134 + 3 * 7 = 155 up to the first record at
  // 596.
  EXPECT_EQ(file.substr(155, 596 - 155), std::string(596 - 155, '\0'));
  // The extension: its count, 66 absent, 67 right after the extension's index.
  std::string extension(2 + 7 * entries, '\0');
  // Only the low byte of the count is filled in, which is enough for fewer than 256 entries.
  extension[0] = static_cast<char>(entries);
  // The entry of 67 is the second one, 2 + 7 bytes into the extension. Its offset is counted from
  // the start of the file, not of the extension, and two bytes of it suffice below 65536.
  extension[2 + 7] = static_cast<char>(extensionRecords & 0xFF);
  extension[2 + 7 + 1] = static_cast<char>(extensionRecords >> 8);
  extension[2 + 7 + 4] = 1;
  EXPECT_EQ(file.substr(599, extension.size()), extension);
  EXPECT_EQ(Compiled("2 AB\n0 C\n67 D\n"), file) << "deterministic";
}

// A reader that knows only the fixed index, as programs of the older form
// do, reads strings 0..65 of a new file unchanged: done here by hand, from
// the version check to the carriage return.
TEST(LanguageCompilerTest, NewFileReadsAsBeforeThroughTheFixedIndexAlone) {
  TempTree tree;
  std::string source;
  std::vector<std::string> texts;
  for (int n = 0; n < support::kLangStringNumberEnd; ++n) {
    // Odd numbers get a character that takes two bytes in UTF-8 and one in code page 437, so a
    // length counted before the conversion would show up as a wrong text.
    texts.push_back("Text " + std::to_string(n) + (n % 2 ? " \xC3\xBC" : ""));
    source += std::to_string(n) + " " + texts.back() + "\n";
  }
  const std::string file = Compiled(source);
  ASSERT_EQ(support::GetLe16(file, 0), 65);
  for (int n = 0; n < support::kStringCount; ++n) {
    // An entry is a 4-byte offset, a 2-byte length and a zero byte, so entry n starts at 134 + 7 *
    // n and its length lies 4 bytes further on.
    const uint32_t offset = support::GetLe32(file, 134 + 7 * n);
    const uint16_t length = support::GetLe16(file, 134 + 7 * n + 4);
    std::string text = file.substr(offset, length < 255 ? length : 255);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(text.data());
    // The first key comes off before the second, the reverse of the order in which AppendRecord
    // puts them on.
    support::UnscrambleBlock(bytes, static_cast<uint16_t>(text.size()),
                             support::RevealHiddenText(support::FirstStringKey));
    support::UnscrambleBlock(bytes, static_cast<uint16_t>(text.size()),
                             support::RevealHiddenText(support::SecondStringKey));
    // Without a carriage return find gives npos, and erase would throw for a position past the
    // end; the minimum turns that into an erase of nothing.
    text.erase(std::min(text.find('\r'), text.size()));
    EXPECT_EQ(platform::Cp437ToUtf8(text), texts[n]) << n;
  }

  // And the program's reader gets every number.
  tree.WriteFile("TQSTR.DAT", file);
  UseProgramKeys();
  ASSERT_TRUE(support::LoadStringIndex("TQSTR.DAT"));
  for (int n = 0; n < support::kLangStringNumberEnd; ++n) {
    EXPECT_EQ(platform::Cp437ToUtf8(support::LanguageString(n)), texts[n]) << n;
  }
  // A count of zero shows that no text came from the built-in English instead of the file.
  EXPECT_EQ(support::FallbackStringCount(), 0);
}

TEST(LanguageCompilerTest, SourceFormsReadBackByTheReader) {
  TempTree tree;
  // The forms a source may take: a byte order mark, both line ends, blank lines, a number with and
  // without its blank, and "#" inside a text. The last line has no line end. String 64 has 510
  // bytes in UTF-8 but 255 in code page 437, so it passes only if the limit is applied after the
  // conversion.
  const std::string source =
      "\xEF\xBB\xBF# comment\r\n"
      "\r\n"
      "   \t\n"
      "1 Plain\r\n"
      "2   leading and trailing blanks   \n"
      "3 Gr\xC3\xBC\xC3\x9F" "e \xE2\x95\x94\xE2\x95\x90\n"
      "4\n"
      "5 \n"
      "6 #not a comment\n"
      "65 " + std::string(255, 'z') + "\n"
      "64 " + [] { std::string s; for (int i = 0; i < 255; ++i) s += "\xC3\xBC"; return s; }();
  tree.WriteFile("TQSTR.DAT", Compiled(source));
  UseProgramKeys();
  ASSERT_TRUE(support::LoadStringIndex("TQSTR.DAT"));
  EXPECT_EQ(support::LanguageString(1), "Plain") << "CR LF line end";
  // Of the three blanks after the number the first is the separator and the other two belong to
  // the text.
  EXPECT_EQ(support::LanguageString(2), "  leading and trailing blanks   ");
  // The literal is split before the "e" because that is a hexadecimal digit and would be taken
  // into the escape before it.
  EXPECT_EQ(support::LanguageString(3), "Gr\x81\xE1" "e \xC9\xCD") << "code page 437";
  EXPECT_EQ(support::LanguageString(4), "") << "number alone";
  EXPECT_EQ(support::LanguageString(5), "");
  EXPECT_EQ(support::LanguageString(6), "#not a comment");
  EXPECT_EQ(support::LanguageString(65), std::string(255, 'z'));
  EXPECT_EQ(support::LanguageString(64), std::string(255, '\x81')) << "255 bytes after conversion";
}

TEST(LanguageCompilerTest, DumpCompilesBackToTheSameBytes) {
  TempTree tree;
  const std::string last = std::to_string(support::kLangStringNumberEnd - 1);
  const std::string source = "# head\n" + last + " last\n40 from\n2   two  \n66 Abbruch\n" +
                             "17 Gr\xC3\xBC\xC3\x9F" "e\n0 zero\n";
  const std::string file = Compiled(source);
  tree.WriteFile("a.dat", file);
  const ToolRun dump = RunTool({"dump", tree.Host("a.dat")});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The dump is in the order of the numbers and has lost the comment. Neither affects the compiled
  // bytes, so compiling it again must give the same file.
  EXPECT_EQ(dump.out, "0 zero\n2   two  \n17 Gr\xC3\xBC\xC3\x9F" "e\n40 from\n66 Abbruch\n" +
                          last + " last\n");
  EXPECT_EQ(dump.err, "");
  EXPECT_EQ(Compiled(dump.out), file);
}

// A damaged extension: the dump gives the fixed strings and says on
// standard error what it left out; the program reads such a file too.
TEST(LanguageCompilerTest, DumpLeavesOutADamagedExtensionAndSaysSo) {
  TempTree tree;
  std::string file = Compiled("1 one\n66 Abbruch\n");
  // The last byte of the file belongs to the record of string 66, so its entry now reaches one
  // byte past the end while the extension's index is still whole.
  file.resize(file.size() - 1);
  tree.WriteFile("cut.dat", file);
  const ToolRun dump = RunTool({"dump", tree.Host("cut.dat")});
  // A damaged extension is a warning: the fixed strings are still printed and the status stays 0.
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.out, "1 one\n");
  EXPECT_NE(dump.err.find("cut.dat: the extension (strings from 66 on) is damaged and not read: "
                          "the record of string 66 lies outside the file"),
            std::string::npos)
      << dump.err;
}

TEST(LanguageCompilerTest, ToolWritesTheFileItCompiles) {
  TempTree tree;
  tree.WriteFile("src.txt", "1 One\n");
  const ToolRun run = RunTool({"compile", tree.Host("src.txt"), tree.Host("OUT.DAT")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(tree.ReadFile("OUT.DAT"), Compiled("1 One\n"));
}

// The bundled sources: every string the program asks for is there, the
// titles fit the frame, and the built files are what the sources compile to.
TEST(LanguageFilesTest, BundledLanguagesAreCompleteAndBuilt) {
  const struct {
    const char* name;
    std::string source;
    std::string built;
  } languages[] = {
      {"english", std::string(NETATTACH_SOURCE_DIR) + "/lang/english.txt", BuiltLanguageFile()},
      {"german", std::string(NETATTACH_SOURCE_DIR) + "/lang/german.txt",
       std::string(NETATTACH_BINARY_DIR) + "/lang/german/TQSTR.DAT"},
  };
  // Every numbered string, the month and weekday names after them, and the
  // numbers from 66 on.
  std::vector<int> used;
  // A number that falls in both ranges is merely checked twice.
  for (int n = support::kLangMessagesTitle; n <= support::kLangPathCut; ++n) used.push_back(n);
  for (int n = 47; n < support::kLangStringNumberEnd; ++n) used.push_back(n);
  // The built-in English of the numbers from 66 on, as a file without them
  // shows it.
  std::map<int, std::string> builtIn;
  {
    TempTree tree;
    // Only string 1 is given, so every number from 66 on is absent and the reader has to supply
    // its own text.
    tree.WriteFile("TQSTR.DAT", Compiled("1 x\n"));
    UseProgramKeys();
    ASSERT_TRUE(support::LoadStringIndex("TQSTR.DAT"));
    for (int n = support::kStringCount; n < support::kLangStringNumberEnd; ++n)
      builtIn[n] = support::LanguageString(n);
  }

  for (const auto& language : languages) {
    TempTree tree;
    const std::string file = Compiled(ReadHostFile(language.source));
    // Fails when a source was changed and the built file was not made again from it.
    EXPECT_EQ(ReadHostFile(language.built), file) << language.name;
    tree.WriteFile("TQSTR.DAT", file);
    UseProgramKeys();
    ASSERT_TRUE(support::LoadStringIndex("TQSTR.DAT")) << language.name;
    for (int n : used)
      EXPECT_FALSE(support::LanguageString(n).empty()) << language.name << " " << n;
    // Sizes here are bytes in code page 437, one for each character, so they are also widths on a
    // text screen.
    const size_t percentText = support::LanguageString(support::kLangBottomTitle).size();
    EXPECT_GE(percentText, 7u) << language.name;
    EXPECT_LE(percentText, 10u) << language.name;
    for (int title :
         {support::kLangMessagesTitle, support::kLangTopTitle, support::kLangScaleTitle}) {
      EXPECT_LE(support::LanguageString(title).size(), 54u) << title;
    }
    EXPECT_EQ(support::FallbackStringCount(), 0) << language.name;
    for (int n = support::kStringCount; n < support::kLangStringNumberEnd; ++n) {
      EXPECT_LE(support::LanguageString(n).size(), 53u) << language.name << " " << n;
      if (std::string(language.name) == "english") {
        // The reader puts a marker before a built-in text, so the marker is added to the file's
        // text before the two are compared.
        EXPECT_EQ(support::kFallbackMarker + support::LanguageString(n), builtIn[n])
            << n << ": the English file and the built-in English agree";
      }
    }

    // The dump of the built file is a source that compiles to the same bytes.
    const ToolRun dump = RunTool({"dump", language.built});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(Compiled(dump.out), file) << language.name;
  }
}

}  // namespace
