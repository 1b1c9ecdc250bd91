// The run sequence in process: the screen it leaves, the plain lines it
// writes, its exit codes, and the reset of the run state.
#include "run/startup.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "mailer/semaphores.h"
#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "platform/clock.h"
#include "platform/dos_names.h"
#include "platform/screen.h"
#include "run/run_state.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace {

// Every test gets its own temporary tree, which SetUp maps to drive C:, and most then call the
// program's entry in this process through Run. A run leaves traces in three places that the tests
// compare: captured standard output, the in-memory screen model and the files in the tree. Files
// and variables must therefore be arranged before Run, and the screen is read after it. Settings,
// workFound and folderScan are globals that outlive a run, so SetUp resets them; the last test
// dirties them by hand to check that very reset.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values inherited from the shell that started the tests would change results: FD, for one,
    // makes the run choose the FrontDoor mailer.
    for (const char* name : {"FD", "FDOPT", "IM", "IMOPT", "TASK"}) unsetenv(name);
    setenv("NETATTACH_DRIVES", ("C=" + tree_.Host()).c_str(), 1);
    run::ResetRunState();
    platform::UseVirtualClock(1995, 3, 5, 9, 0, 0);  // the alarm takes no time
  }
  void TearDown() override {
    // Clock and environment belong to the process, not to the fixture, so tests that run later in
    // this binary would inherit them.
    platform::UseHostClock();
    unsetenv("NETATTACH_DRIVES");
    unsetenv("FD");
  }

  // Runs the program with standard output captured in `*output`.
  int Run(std::string* output) {
    const std::string capture = tree_.Host("stdout.txt");
    // Text still buffered from before the swap would otherwise be flushed into the capture file
    // once descriptor 1 points there.
    std::fflush(stdout);
    std::cout.flush();
    const int saved = dup(1);
    const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Swapping the descriptor catches output from both stdio and std::cout; replacing only the
    // stream buffer of std::cout would miss printf.
    dup2(fd, 1);
    ::close(fd);
    const int code = run::RunProgram();
    // Must come before descriptor 1 is restored, or the buffered end of the run's output lands on
    // the real standard output and is missing from the capture.
    std::fflush(stdout);
    std::cout.flush();
    dup2(saved, 1);
    ::close(saved);
    *output = tree_.ReadFile("stdout.txt");
    // Lies inside the tree, so it has to go before a test counts the files a run has left.
    std::filesystem::remove(capture);
    return code;
  }

  // Copies the built language file next to the program.
  void AddLanguageFile() const {
    // copy_file reports an error when the target exists, so this can be called once per test.
    std::filesystem::copy_file(BuiltLanguageFile(), tree_.Host("TQSTR.DAT"));
  }

  // The screen holds CP437 bytes while captured output is UTF-8, so expected text passes through
  // here only when it is compared with output.
  static std::string Utf8(const std::string& cp437) { return platform::Cp437ToUtf8(cp437); }

  // The characters of `row` from column 1, trailing blanks dropped.
  static std::string Row(int row) {
    std::string text = platform::ScreenRowText(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the result is "".
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // Whether the first `count` cells of `row` all carry `attr`.
  static bool RowAttr(int row, size_t count, uint8_t attr) {
    // Rows count from 1 and cells from 0; `row` must be at least 1 and `count` no more than the
    // screen's width.
    for (size_t column = 0; column < count; ++column) {
      if (platform::Screen().cells[row - 1][column].attr != attr) return false;
    }
    return true;
  }

  // Takes its wording from the loaded language texts, so the tests call it after Run.
  static std::string FinalLine() {
    return "\xFE " + support::RevealHiddenText(support::ProgramName) + " " +
           support::LanguageString(support::kLangFinal);
  }

  // The final line stands on row 22, so the cursor is expected at the start of the row below it.
  static void ExpectNormalCursorOnRow23() {
    const platform::ScreenModel& screen = platform::Screen();
    EXPECT_EQ(screen.cursorStart, 6);
    EXPECT_EQ(screen.cursorEnd, 7);
    EXPECT_EQ(screen.cursorRow, 23);
    EXPECT_EQ(screen.cursorColumn, 1);
  }

  TempTree tree_;
};

TEST_F(StartupTest, MissingLanguageFileGivesTheBilingualTexts) {
  std::string output;
  EXPECT_EQ(Run(&output), 0);
  const std::string quoted = "\"TQSTR.DAT\"";
  const std::string lines[] = {
      "Error! String file cannot init - Should be called " + quoted,
      "Fehler! Die String-Datei kann nicht initialisiert werden - Sollte " + quoted + " ",
      "heissen.",
      "",
      "Error with language definition file " + quoted,
      "Fehler in der Sprach-Definitions-Datei " + quoted,
      "",
  };
  std::string block;
  // Joining the lines into one block also checks their order and that nothing is printed between
  // them.
  for (const std::string& line : lines) block += line + "\n";
  EXPECT_NE(output.find(block), std::string::npos) << output;

  int first = 0;
  // The starting row is searched for rather than assumed; `first` stays 0 when no row matches.
  for (int row = 1; row <= platform::kScreenRows && first == 0; ++row) {
    if (Row(row) == lines[0]) first = row;
  }
  // Has to stop the test: with `first` at 0, RowAttr would index row -1 of the cells.
  ASSERT_NE(first, 0) << "first line not on the screen";
  EXPECT_TRUE(RowAttr(first, lines[0].size(), 0x0C));
  // This line ends in a blank that Row would trim, so the untrimmed row text is compared.
  EXPECT_EQ(platform::ScreenRowText(first + 1).substr(0, lines[1].size()), lines[1]);
  EXPECT_EQ(Row(first + 2), lines[2]);
  EXPECT_EQ(Row(first + 4), lines[4]);
  EXPECT_TRUE(RowAttr(first + 4, lines[4].size(), 0x0A));
  EXPECT_EQ(Row(first + 5), lines[5]);
  EXPECT_EQ(platform::Screen().cursorStart, 6) << "the cursor was never hidden";
  EXPECT_EQ(output.find(support::RevealHiddenText(support::ProgramName)), std::string::npos)
      << "no status screen, no final line";
}

TEST_F(StartupTest, MissingConfigFileTakesExitB) {
  AddLanguageFile();
  std::string output;
  EXPECT_EQ(Run(&output), 0);
  const std::string text = support::LanguageString(support::kLangConfigMissing) + " \"" +
                           support::RevealHiddenText(support::ConfigFileName) + "\" " +
                           support::LanguageString(support::kLangConfigMissingTail);
  // An empty text would mean the language file was not loaded, and the expected strings built from
  // it would prove little.
  ASSERT_FALSE(support::LanguageString(support::kLangConfigMissing).empty());
  EXPECT_EQ(Row(20), "\xFE " + text);
  // The 2 extra cells are the block mark and the blank in front of the text.
  EXPECT_TRUE(RowAttr(20, text.size() + 2, 0x0E));
  EXPECT_EQ(Row(22), FinalLine());
  EXPECT_TRUE(RowAttr(22, FinalLine().size(), 0x0C));
  // The same text also appears in the window, from offset 12, which is column 13.
  EXPECT_EQ(platform::ScreenRowText(13).substr(12, text.size()), text);
  ExpectNormalCursorOnRow23();
  const std::string tail = Utf8("\xFE " + text) + "\n" + Utf8(FinalLine()) + "\n";
  // Without this guard the unsigned subtraction below would wrap on short output and substr would
  // throw.
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tree_.Host())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u) << "only the language file: no semaphore, no log";
  // A finished run leaves the map empty, whereas ResetRunState gives it 65536 zeros.
  EXPECT_TRUE(netmail::folderScan.NumberMap.empty()) << "tables given back";
}

TEST_F(StartupTest, NormalRunEndsWithTheFinalLine) {
  AddLanguageFile();
  tree_.MakeDir("NM");
  tree_.WriteFile("NETATTCH.CFG", "NETMAIL C:\\NM\r\n");
  setenv("FD", "C:\\FD", 1);
  std::string output;
  EXPECT_EQ(Run(&output), 0);
  EXPECT_EQ(support::settings.mailerKind, support::MailerKind::FrontDoor);
  EXPECT_EQ(platform::ScreenRowText(13).substr(
                12, support::LanguageString(support::kLangConfigDone).size()),
            support::LanguageString(support::kLangConfigDone));
  // Row 20 is where a missing configuration file is reported, so it must stay blank here.
  EXPECT_EQ(Row(20), "");
  EXPECT_EQ(Row(22), FinalLine());
  ExpectNormalCursorOnRow23();
  const std::string tail = Utf8(FinalLine()) + "\n";
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
}

TEST_F(StartupTest, RunWithWorkWritesAMessage) {
  AddLanguageFile();
  tree_.MakeDir("NM");
  tree_.WriteFile("OUT/README.TXT", "hello");
  tree_.WriteFile("NETATTCH.CFG",
                  "LOGFILE NETATTCH.LOG\r\nNETMAIL C:\\NM\r\nSEND C:\\OUT 2:2/1 2:2/3\r\n");
  std::string output;
  EXPECT_EQ(Run(&output), 0);
  EXPECT_TRUE(run::workFound);
  // The folder was empty, so the first message gets number 1.
  EXPECT_TRUE(tree_.Exists("NM/1.msg"));
  EXPECT_EQ(Row(22), FinalLine());
  ExpectNormalCursorOnRow23();
  EXPECT_NE(tree_.ReadFile("netattch.log").find("README.TXT"), std::string::npos);
}

TEST_F(StartupTest, UnreadableConfigFileIsAFatalStop) {
  AddLanguageFile();
  tree_.MakeDir("NETATTCH.CFG");
  // EXPECT_EXIT runs the statement in a child process, so the fatal stop ends only that child. Its
  // pattern is matched against standard error, which Run leaves alone.
  std::string output;
  // A directory is no file to DOS: access denied, 5.
  EXPECT_EXIT(Run(&output), ::testing::ExitedWithCode(5), "Runtime error 5");
}

TEST_F(StartupTest, UnusableDriveMapIsASetUpError) {
  setenv("NETATTACH_DRIVES", "C=/nonexistent-netattach-root", 1);
  std::string output;
  EXPECT_EQ(Run(&output), 1);
  EXPECT_EQ(output, "");
}

TEST_F(StartupTest, ResetRunStateResetsEverySubsystem) {
  tree_.UseLanguageFile();
  // From here each field gets a value unlike its reset one, so a field the reset forgets shows up
  // below.
  support::settings.netmailDir = "C:\\NM\\";
  support::settings.semaphoreDir = "C:\\SEMA\\";
  support::settings.timeZone = "CET";
  support::settings.createSemaphores = true;
  support::settings.mailerKind = support::MailerKind::InterMail;
  support::settings.logEnabled = true;
  support::OpenLog("C:\\A.LOG");
  support::LogLine('+', "first");
  run::workFound = true;
  // Wrong in both length and content: 10 ones against the 65536 zeros expected after the reset.
  netmail::folderScan.NumberMap.assign(10, 1);
  netmail::folderScan.PendingAttachList.push_back("C:\\X");
  netmail::folderScan.HighestMsgNumber = 7;
  netmail::folderScan.MsgFileCount = 3;
  netmail::folderScan.MsgNumbersDone = 2;
  netmail::folderScan.NetmailScanned = true;
  mailer::SemaphoresRaised = true;
  mailer::MailerWaitTimedOut = true;
  netmail::appendText("text");

  run::ResetRunState();
  EXPECT_EQ(support::settings.netmailDir, "");
  EXPECT_EQ(support::settings.semaphoreDir, "");
  EXPECT_EQ(support::settings.timeZone, "");
  EXPECT_FALSE(support::settings.createSemaphores);
  EXPECT_EQ(support::settings.mailerKind, support::MailerKind::None);
  EXPECT_FALSE(support::settings.logEnabled);
  EXPECT_FALSE(run::workFound);
  ASSERT_EQ(netmail::folderScan.NumberMap.size(), 65536u);
  EXPECT_EQ(
      std::count(netmail::folderScan.NumberMap.begin(), netmail::folderScan.NumberMap.end(), 0),
      65536);
  EXPECT_TRUE(netmail::folderScan.PendingAttachList.empty());
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 0);
  EXPECT_EQ(netmail::folderScan.MsgFileCount, 0u);
  EXPECT_EQ(netmail::folderScan.MsgNumbersDone, 0u);
  EXPECT_FALSE(netmail::folderScan.NetmailScanned);
  EXPECT_FALSE(mailer::SemaphoresRaised);
  EXPECT_FALSE(mailer::MailerWaitTimedOut);
  EXPECT_EQ(netmail::MessageText.used, 0u);

  // A new run writes its own header into the same log.
  support::settings.logEnabled = true;
  support::OpenLog("C:\\A.LOG");
  support::LogLine('+', "second");
  const std::string log = tree_.ReadFile("a.log");
  // The log starts with an empty line, two characters for CR and LF, so the header's dashes begin
  // at offset 2.
  EXPECT_EQ(log.find("----------"), 2u);
  // The first header's ten dashes fill offsets 2 to 11. From offset 3 only nine of them are left,
  // so a match must be the second header.
  EXPECT_NE(log.find("----------", 3), std::string::npos);
}

}  // namespace
