// The built program run as a process over a temporary tree, with standard
// output a pipe: its plain lines and exit code on each way out.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

// Each test runs the real program as a child process in its own temporary tree and judges it by
// exit code, the end of its output and the files left behind. A test first fills the tree, then
// calls RunProgram, then builds the expected text from the program's own language strings and
// names. LoadLanguage must come before both the run and any use of FinalLine; leaving it out is
// what leads to the first exit.
class ExitPathsTest : public ::testing::Test {
 protected:
  // Runs the built program in the tree's root with drive C mapped to it.
  ProcessResult RunProgram() const {
    // The root is both working directory and drive C, so the bare name TQSTR.DAT and a path such
    // as C:\FILES lead into the same tree.
    return RunProcess({BuiltProgram("netattach")}, tree_.Host(),
                      {"NETATTACH_DRIVES=C=" + tree_.Host()});
  }

  // The language strings of the built file, read in this process.
  void LoadLanguage() const {
    tree_.UseLanguageFile();
  }

  // Language strings are CP437 bytes while the pipe carries UTF-8, so expected text must be
  // converted before it is compared.
  static std::string Utf8(const std::string& cp437) { return platform::Cp437ToUtf8(cp437); }

  static std::string FinalLine() {
    return Utf8("\xFE " + support::RevealHiddenText(support::ProgramName) + " " +
                support::LanguageString(support::kLangFinal)) +
           "\n";
  }

  // The size test must come first: with a text of 3 and a tail of 5 characters the unsigned
  // subtraction would wrap and compare would throw.
  static bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(),
                                                      tail) == 0;
  }

  TempTree tree_;
};

TEST_F(ExitPathsTest, WithoutLanguageFileExitA) {
  const ProcessResult run = RunProgram();
  // The error exits also return 0, so only the text tells them apart.
  EXPECT_EQ(run.exitCode, 0);
  const std::string quoted = "\"TQSTR.DAT\"";
  // Spelled out here because no language string can be loaded in this case.
  const std::string block =
      "Error! String file cannot init - Should be called " + quoted + "\n" +
      "Fehler! Die String-Datei kann nicht initialisiert werden - Sollte " + quoted + " \n" +
      "heissen.\n\n" + "Error with language definition file " + quoted + "\n" +
      "Fehler in der Sprach-Definitions-Datei " + quoted + "\n\n";
  // Then where it was looked for and where the installed copies are.
  const std::string installed = NETATTACH_LANGUAGE_DIR;
  const std::string hint = "TQSTR.DAT was looked for in the current directory, " +
                           tree_.Host() + ".\nInstalled copies: " + installed +
                           "/english/TQSTR.DAT and\n  " + installed +
                           "/german/TQSTR.DAT; copy or link one there.\n\n";
  EXPECT_TRUE(EndsWith(run.output, block + hint)) << run.output;
}

TEST_F(ExitPathsTest, WithoutConfigFileExitB) {
  LoadLanguage();
  const ProcessResult run = RunProgram();
  EXPECT_EQ(run.exitCode, 0);
  const std::string text = support::LanguageString(support::kLangConfigMissing) + " \"" +
                           support::RevealHiddenText(support::ConfigFileName) + "\" " +
                           support::LanguageString(support::kLangConfigMissingTail);
  EXPECT_TRUE(EndsWith(run.output, Utf8("\xFE " + text) + "\n" + FinalLine())) << run.output;
}

TEST_F(ExitPathsTest, MissingNetmailFolderExitC) {
  LoadLanguage();
  tree_.WriteFile("FILES/README.TXT", "x");
  // FILES exists and holds a file, so the netmail folder is all that is missing. The message shows
  // its path with a closing backslash that the config line lacks.
  tree_.WriteFile("NETATTCH.CFG", "NETMAIL C:\\NETMAIL\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n");
  const ProcessResult run = RunProgram();
  EXPECT_EQ(run.exitCode, 0);
  const std::string text = support::LanguageString(support::kLangNetmailMissing) +
                           " \"C:\\NETMAIL\\\" " +
                           support::LanguageString(support::kLangNetmailMissingTail);
  EXPECT_TRUE(EndsWith(run.output, Utf8(text) + "\n" + FinalLine())) << run.output;
  // The run must report the folder, not create it.
  EXPECT_FALSE(tree_.Exists("netmail"));
}

TEST_F(ExitPathsTest, NormalRunWritesAndEndsWithTheFinalLine) {
  LoadLanguage();
  tree_.MakeDir("NETMAIL");
  tree_.WriteFile("FILES/README.TXT", "x");
  tree_.WriteFile("NETATTCH.CFG",
                  "LOGFILE NETATTCH.LOG\r\nNETMAIL C:\\NETMAIL\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n");
  const ProcessResult run = RunProgram();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(EndsWith(run.output, FinalLine())) << run.output;
  EXPECT_TRUE(tree_.Exists("NETMAIL/1.msg"));
  EXPECT_TRUE(tree_.Exists("netattch.log"));

  // A second run finds the file pending and writes nothing new.
  const ProcessResult again = RunProgram();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(EndsWith(again.output, FinalLine())) << again.output;
  // The tree still holds 1.msg from the first run, so a duplicate would appear as 2.msg.
  EXPECT_FALSE(tree_.Exists("NETMAIL/2.msg"));
}

}  // namespace
