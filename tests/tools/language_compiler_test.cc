#include "../../tools/language_compiler.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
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

ToolRun RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "netattach-strings");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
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
  SetStringKeys(RevealHiddenText(FirstStringKey), RevealHiddenText(SecondStringKey));
}

std::string Compiled(std::string_view source) {
  std::string file;
  std::vector<std::string> errors;
  EXPECT_TRUE(CompileLanguageSource(source, "src.txt", RevealHiddenText(FirstStringKey),
                                    RevealHiddenText(SecondStringKey), &file, &errors))
      << (errors.empty() ? "" : errors[0]);
  return file;
}

TEST(LanguageCompilerTest, RefusesBadSourcesAndWritesNothing) {
  const struct {
    const char* name;
    std::string source;
    std::string message;  // expected on standard error after "SOURCE:"
  } cases[] = {
      {"character outside code page 437", "1 Price: 5 \xE2\x82\xAC\n", "1: character U+20AC"},
      {"invalid UTF-8", "1 caf\xC3(\n", "1: the text is not valid UTF-8"},
      {"number above 65", "66 Too far\n", "1: string number 66 is outside 0..65"},
      {"huge number", "99999999999 x\n", "1: string number 99999999999 is outside 0..65"},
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
    EXPECT_FALSE(tree.Exists("OUT.DAT")) << c.name;
  }
}

TEST(LanguageCompilerTest, ReportsEveryBadLineAndKeepsAnOldOutput) {
  TempTree tree;
  tree.WriteFile("src.txt", "1 ok\n70 a\nbad\n");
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

  tree.WriteFile("short.dat", std::string(595, '\0'));
  EXPECT_EQ(RunTool({"dump", tree.Host("short.dat")}).status, 1);
  std::string wrongVersion(596, '\0');
  wrongVersion[0] = 65;
  wrongVersion[1] = 1;
  tree.WriteFile("v321.dat", wrongVersion);
  const ToolRun run = RunTool({"dump", tree.Host("v321.dat")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("version 321"), std::string::npos) << run.err;
}

TEST(LanguageCompilerTest, LayoutOfTheFile) {
  TempTree tree;
  const std::string file = Compiled("2 AB\n0 C\n");
  ASSERT_EQ(file.size(), 596u + 3u);
  EXPECT_EQ(file.substr(0, 2), std::string("\x41\x00", 2)) << "version 65";
  EXPECT_EQ(file.substr(2, 132), std::string(132, '\0'));
  // Entry 0: offset 596, length 1; entry 1 absent; entry 2: offset 597, length 2.
  EXPECT_EQ(file.substr(134, 21), std::string("\x54\x02\0\0\x01\0\0"
                                              "\0\0\0\0\0\0\0"
                                              "\x55\x02\0\0\x02\0\0",
                                              21));
  EXPECT_EQ(file.substr(155, 596 - 155), std::string(596 - 155, '\0'));
  EXPECT_EQ(Compiled("2 AB\n0 C\n"), file) << "deterministic";
}

TEST(LanguageCompilerTest, SourceFormsReadBackByTheReader) {
  TempTree tree;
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
  ASSERT_TRUE(LoadStringIndex("TQSTR.DAT"));
  EXPECT_EQ(LanguageString(1), "Plain") << "CR LF line end";
  EXPECT_EQ(LanguageString(2), "  leading and trailing blanks   ");
  EXPECT_EQ(LanguageString(3), "Gr\x81\xE1" "e \xC9\xCD") << "code page 437";
  EXPECT_EQ(LanguageString(4), "") << "number alone";
  EXPECT_EQ(LanguageString(5), "");
  EXPECT_EQ(LanguageString(6), "#not a comment");
  EXPECT_EQ(LanguageString(65), std::string(255, 'z'));
  EXPECT_EQ(LanguageString(64), std::string(255, '\x81')) << "255 bytes after conversion";
}

TEST(LanguageCompilerTest, DumpCompilesBackToTheSameBytes) {
  TempTree tree;
  const std::string source =
      "# head\n40 from\n2   two  \n17 Gr\xC3\xBC\xC3\x9F" "e\n0 zero\n";
  const std::string file = Compiled(source);
  tree.WriteFile("a.dat", file);
  const ToolRun dump = RunTool({"dump", tree.Host("a.dat")});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "0 zero\n2   two  \n17 Gr\xC3\xBC\xC3\x9F" "e\n40 from\n");
  EXPECT_EQ(Compiled(dump.out), file);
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
  // Every numbered string, then the month and weekday names after them.
  std::vector<int> used;
  for (int n = kLangMessagesTitle; n <= kLangPathCut; ++n) used.push_back(n);
  for (int n = 47; n <= 65; ++n) used.push_back(n);

  for (const auto& language : languages) {
    TempTree tree;
    const std::string file = Compiled(ReadHostFile(language.source));
    EXPECT_EQ(ReadHostFile(language.built), file) << language.name;
    tree.WriteFile("TQSTR.DAT", file);
    UseProgramKeys();
    ASSERT_TRUE(LoadStringIndex("TQSTR.DAT")) << language.name;
    for (int n : used) EXPECT_FALSE(LanguageString(n).empty()) << language.name << " " << n;
    const size_t percentText = LanguageString(kLangBottomTitle).size();
    EXPECT_GE(percentText, 7u) << language.name;
    EXPECT_LE(percentText, 10u) << language.name;
    for (int title : {kLangMessagesTitle, kLangTopTitle, kLangScaleTitle}) {
      EXPECT_LE(LanguageString(title).size(), 54u) << title;
    }

    // The dump of the built file is a source that compiles to the same bytes.
    const ToolRun dump = RunTool({"dump", language.built});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(Compiled(dump.out), file) << language.name;
  }
}

}  // namespace
