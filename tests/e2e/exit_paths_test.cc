// The built program run as a process over a temporary tree, with standard
// output a pipe: its plain lines and exit code on each way out.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace {


struct RunResult {
  int exitCode = -1;   // -1: did not exit normally
  std::string output;  // standard output
};

class ExitPathsTest : public ::testing::Test {
 protected:
  // Runs the built program in the tree's root with drive C mapped to it.
  RunResult RunProgram() const {
    const std::string program = std::string(NETATTACH_BINARY_DIR) + "/netattach";
    const std::string drives = "NETATTACH_DRIVES=C=" + tree_.Host();
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      close(pipeFds[1]);
      if (chdir(tree_.Host().c_str()) != 0) _exit(126);
      std::vector<std::string> env = {drives, "PATH=/usr/bin:/bin"};
      std::vector<char*> envp;
      for (std::string& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    close(pipeFds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
  }

  // The language strings of the built file, read in this process.
  void LoadLanguage() const {
    tree_.UseLanguageFile();
  }

  static std::string Utf8(const std::string& cp437) { return platform::Cp437ToUtf8(cp437); }

  static std::string FinalLine() {
    return Utf8("\xFE " + RevealHiddenText(ProgramName) + " " + LanguageString(kLangFinal)) +
           "\n";
  }

  static bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(),
                                                      tail) == 0;
  }

  TempTree tree_;
};

TEST_F(ExitPathsTest, WithoutLanguageFileExitA) {
  const RunResult run = RunProgram();
  EXPECT_EQ(run.exitCode, 0);
  const std::string quoted = "\"TQSTR.DAT\"";
  const std::string block =
      "Error! String file cannot init - Should be called " + quoted + "\n" +
      "Fehler! Die String-Datei kann nicht initialisiert werden - Sollte " + quoted + " \n" +
      "heissen.\n\n" + "Error with language definition file " + quoted + "\n" +
      "Fehler in der Sprach-Definitions-Datei " + quoted + "\n\n";
  EXPECT_TRUE(EndsWith(run.output, block)) << run.output;
}

TEST_F(ExitPathsTest, WithoutConfigFileExitB) {
  LoadLanguage();
  const RunResult run = RunProgram();
  EXPECT_EQ(run.exitCode, 0);
  const std::string text = LanguageString(kLangConfigMissing) + " \"" +
                           RevealHiddenText(ConfigFileName) + "\" " +
                           LanguageString(kLangConfigMissingTail);
  EXPECT_TRUE(EndsWith(run.output, Utf8("\xFE " + text) + "\n" + FinalLine())) << run.output;
}

TEST_F(ExitPathsTest, MissingNetmailFolderExitC) {
  LoadLanguage();
  tree_.WriteFile("FILES/README.TXT", "x");
  tree_.WriteFile("NETATTCH.CFG", "NETMAIL C:\\NETMAIL\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n");
  const RunResult run = RunProgram();
  EXPECT_EQ(run.exitCode, 0);
  const std::string text = LanguageString(kLangNetmailMissing) + " \"C:\\NETMAIL\\\" " +
                           LanguageString(kLangNetmailMissingTail);
  EXPECT_TRUE(EndsWith(run.output, Utf8(text) + "\n" + FinalLine())) << run.output;
  EXPECT_FALSE(tree_.Exists("netmail"));
}

TEST_F(ExitPathsTest, NormalRunWritesAndEndsWithTheFinalLine) {
  LoadLanguage();
  tree_.MakeDir("NETMAIL");
  tree_.WriteFile("FILES/README.TXT", "x");
  tree_.WriteFile("NETATTCH.CFG",
                  "LOGFILE NETATTCH.LOG\r\nNETMAIL C:\\NETMAIL\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n");
  const RunResult run = RunProgram();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(EndsWith(run.output, FinalLine())) << run.output;
  EXPECT_TRUE(tree_.Exists("NETMAIL/1.msg"));
  EXPECT_TRUE(tree_.Exists("netattch.log"));

  // A second run finds the file pending and writes nothing new.
  const RunResult again = RunProgram();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(EndsWith(again.output, FinalLine())) << again.output;
  EXPECT_FALSE(tree_.Exists("NETMAIL/2.msg"));
}

}  // namespace
