// The configuration passes over real files in a temporary drive C.
#include "run/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "netmail/folder_scan.h"
#include "platform/clock.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "support/status_screen.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text_file.h"
#include "support/unreadable.h"
#include "support_files/test_tree.h"

namespace {

// The order matters to the mailer test, which pairs its values with these names by index.
const char* const kMailerVariables[] = {"FD", "FDOPT", "IM", "IMOPT"};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A mailer variable set on the host would otherwise choose the mailer for the test.
    for (const char* name : kMailerVariables) unsetenv(name);
    // Settings and the work flag are global, so tests that run the passes several times call this
    // again between their cases.
    run::ResetRunState();
    tree_.UseLanguageFile();
    platform::UseVirtualClock(1995, 3, 5, 9, 0, 0);  // also makes the alarm instant
  }
  void TearDown() override {
    // The virtual clock applies to the whole process, so the host clock is put back for whatever
    // runs next.
    platform::UseHostClock();
    for (const char* name : kMailerVariables) unsetenv(name);
  }

  // Writes `text` as the configuration file and runs the first `passes`
  // passes over it, as the run does.
  void RunPasses(const std::string& text, int passes = 3) {
    tree_.WriteFile("TEST.CFG", text);
    support::TextFile file;
    int error = 0;
    // In a helper, ASSERT_TRUE returns from the helper alone; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(support::OpenTextFile("C:\\TEST.CFG", &file, &error)) << error;
    run::Configuration config;
    run::ReadConfiguration(&file, &config);
    run::ReadSettingsPass(config);
    // Runs even when one pass is asked for; just the second and third passes depend on `passes`.
    run::DecideSendLines(&config);
    if (passes >= 2) run::FindWorkPass(config);
    // The send pass still takes the open file, so the file is closed after it and not right after
    // the records are read.
    if (passes >= 3) run::SendPass(config, &file);
    support::CloseTextFile(&file);
  }

  // Writes `text` as the configuration file and reads it into its records,
  // after pass 1.
  run::Configuration Records(const std::string& text) {
    tree_.WriteFile("TEST.CFG", text);
    support::TextFile file;
    int error = 0;
    run::Configuration config;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(support::OpenTextFile("C:\\TEST.CFG", &file, &error)) << error;
    run::ReadConfiguration(&file, &config);
    support::CloseTextFile(&file);
    run::ReadSettingsPass(config, run::PassMode::kDryRun);
    run::DecideSendLines(&config);
    return config;
  }

  // The message window line on `row` (columns 13 to 65), trailing blanks
  // dropped.
  static std::string WindowLine(int row) {
    // Index 12 is column 13, and 53 characters reach column 65.
    std::string text = platform::ScreenRowText(row).substr(12, 53);
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the result is empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // Whether the message window line on `row` begins with `text` (which may
  // run over the frame).
  static bool Shows(int row, const std::string& text) {
    // substr stops at the end of the row, so a text longer than the 68 characters from column 13
    // to column 80 cannot match.
    return platform::ScreenRowText(row).substr(12, text.size()) == text;
  }

  std::string Log() const { return tree_.ReadFile("netattch.log"); }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping hits count too. An empty
    // `part` would be found at each position, which is one reason why tests make sure that a
    // language string is not empty before they count it.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  // Counts the netmail messages directly in a host folder, without its subfolders.
  static size_t MessageFiles(const std::string& hostDir) {
    size_t count = 0;
    std::error_code ignored;
    // With an error code the iterator becomes the end iterator on failure instead of throwing, so
    // a folder that is missing counts as 0 messages.
    for (const auto& entry : std::filesystem::directory_iterator(hostDir, ignored)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".msg" || ext == ".MSG") ++count;
    }
    return count;
  }

  TempTree tree_;
};

struct TextFieldCase {
  const char* name;
  const char* config;
  // Points to the setting that the case checks, so one loop can compare different members of the
  // settings.
  std::string support::RunSettings::*field;
  const char* expected;
};

TEST_F(ConfigTest, KeywordLinesAndTheirValues) {
  // The value starts a fixed distance into the line: the keyword's length plus one character,
  // whatever that character is. TIMEZONE has 8 letters, so in "TIMEZONES CET" the S is taken as
  // the separator, the value is " CET", and the cut to 3 characters leaves " CE".
  const TextFieldCase cases[] = {
      {"lower-case LOGFILE, stored upper-case", "logfile c:\\logs\\run.log\r\n",
       &support::RunSettings::logFile, "C:\\LOGS\\RUN.LOG"},
      {"relative LOGFILE expanded", "LOGFILE run.log\r\n", &support::RunSettings::logFile,
       "C:\\RUN.LOG"},
      {"last LOGFILE wins", "LOGFILE A.LOG\r\nLOGFILE B.LOG\r\n", &support::RunSettings::logFile,
       "C:\\B.LOG"},
      {"two blanks give a leading blank", "TIMEZONE  CET\r\n", &support::RunSettings::timeZone,
       " CE"},
      {"any separator character", "TIMEZONE=CET\r\n", &support::RunSettings::timeZone, "CET"},
      {"letters after the keyword still count", "TIMEZONES CET\r\n",
       &support::RunSettings::timeZone, " CE"},
      {"5-character TIMEZONE keeps 3", "TIMEZONE UTC+1\r\n", &support::RunSettings::timeZone,
       "UTC"},
      {"TIMEZONE upper-cased", "timezone cet\r\n", &support::RunSettings::timeZone, "CET"},
      {"empty TIMEZONE stays empty", "TIMEZONE\r\n", &support::RunSettings::timeZone, ""},
      {"leading blank ignores the line", " TIMEZONE CET\r\n NETMAIL C:\\NM\r\n",
       &support::RunSettings::timeZone, ""},
      {"leading blank ignores NETMAIL", " NETMAIL C:\\NM\r\n", &support::RunSettings::netmailDir,
       ""},
      {"NETMAIL expanded with backslash", "netmail nm\r\n", &support::RunSettings::netmailDir,
       "C:\\NM\\"},
      {"NETMAIL of exactly 40 characters",
       "NETMAIL C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDD\\EEE\r\n",
       &support::RunSettings::netmailDir, "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDD\\EEE\\"},
      {"SEMAPHORE gets a backslash", "SEMAPHORE c:\\sema\r\n", &support::RunSettings::semaphoreDir,
       "C:\\SEMA\\"},
      {"SEMAPHORE backslash kept", "SEMAPHORE C:\\SEMA\\\r\n", &support::RunSettings::semaphoreDir,
       "C:\\SEMA\\"},
      // Cut to 40 it would name "...\\DDDDDDDD\\E", a place the mailer never
      // looks: the line is refused.
      {"SEMAPHORE over 40 refused",
       "SEMAPHORE C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\r\n",
       &support::RunSettings::semaphoreDir, ""},
      {"lines without CR LF at the end", "TIMEZONE EST", &support::RunSettings::timeZone, "EST"},
  };
  // A NETMAIL line whose folder is missing ends the run, and the test with it, so the folders
  // named in the cases must exist.
  tree_.MakeDir("NM");
  // The path has 39 characters as written in the line and 40 with the backslash added, so it just
  // fits.
  tree_.MakeDir("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDD/EEE");
  for (const TextFieldCase& c : cases) {
    run::ResetRunState();
    RunPasses(c.config);
    EXPECT_EQ(support::settings.*c.field, c.expected) << c.name;
  }
}

TEST_F(ConfigTest, LogfileSwitchesLoggingOn) {
  tree_.MakeDir("NM");
  // Neither line switches logging on, so no log file may appear even though the run has a "no
  // work" message to report.
  RunPasses("; no log here\r\nNETMAIL NM\r\n");
  EXPECT_FALSE(support::settings.logEnabled);
  EXPECT_FALSE(tree_.Exists("netattch.log"));
  run::ResetRunState();
  RunPasses("LOGFILE netattch.log\r\nNETMAIL NM\r\n");
  EXPECT_TRUE(support::settings.logEnabled);
  // The time is that of the virtual clock, which makes the complete log line predictable. There is
  // no SEND line, so the run finds no work.
  EXPECT_NE(Log().find("!  9:00:00  " + support::LanguageString(support::kLangNoWork) + "\r\n"),
            std::string::npos);
}

TEST_F(ConfigTest, CreatesemLine) {
  // Further letters after the keyword do no harm: CREATESEMAPHORES begins with CREATESEM.
  RunPasses("CREATESEMAPHORES\r\n", 1);
  EXPECT_TRUE(support::settings.createSemaphores);
  run::ResetRunState();
  // Neither line begins with the keyword, one because of its leading blank, the other because of
  // the blank inside the word.
  RunPasses(" CREATESEM\r\nCREATE SEM\r\n", 1);
  EXPECT_FALSE(support::settings.createSemaphores);
}

TEST_F(ConfigTest, MailerFromEnvironmentAndLines) {
  // Either variable of a pair selects its mailer, InterMail wins when both pairs are set, and a
  // keyword line overrules the environment. Of several keyword lines the last one counts.
  const struct {
    const char* name;
    const char* fd;  // nullptr: unset
    const char* fdopt;
    const char* im;
    const char* imopt;
    const char* config;
    support::MailerKind expected;
  } cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, nullptr, "", support::MailerKind::None},
      {"FD", "C:\\FD", nullptr, nullptr, nullptr, "", support::MailerKind::FrontDoor},
      {"FDOPT", nullptr, "-x", nullptr, nullptr, "", support::MailerKind::FrontDoor},
      {"IM", nullptr, nullptr, "C:\\IM", nullptr, "", support::MailerKind::InterMail},
      {"IMOPT", nullptr, nullptr, nullptr, "-x", "", support::MailerKind::InterMail},
      {"empty FD does not count", "", nullptr, nullptr, nullptr, "", support::MailerKind::None},
      {"empty IM does not count", "C:\\FD", nullptr, "", "", "", support::MailerKind::FrontDoor},
      {"both mailers: InterMail", "C:\\FD", nullptr, "C:\\IM", nullptr, "",
       support::MailerKind::InterMail},
      {"FDOPT and IMOPT: InterMail", nullptr, "-x", nullptr, "-y", "",
       support::MailerKind::InterMail},
      {"FD and an INTERMAIL line", "C:\\FD", nullptr, nullptr, nullptr, "INTERMAIL\r\n",
       support::MailerKind::InterMail},
      {"IM and a frontdoor line", nullptr, nullptr, "C:\\IM", nullptr, "frontdoor\r\n",
       support::MailerKind::FrontDoor},
      {"the later line wins", nullptr, nullptr, nullptr, nullptr, "FRONTDOOR\r\nINTERMAIL\r\n",
       support::MailerKind::InterMail},
      {"the later line wins again", nullptr, nullptr, nullptr, nullptr,
       "INTERMAIL\r\nFRONTDOOR\r\n", support::MailerKind::FrontDoor},
      {"an indented line does not count", "C:\\FD", nullptr, nullptr, nullptr, " INTERMAIL\r\n",
       support::MailerKind::FrontDoor},
  };
  for (const auto& c : cases) {
    // Must keep the order of kMailerVariables.
    const char* values[] = {c.fd, c.fdopt, c.im, c.imopt};
    for (int i = 0; i < 4; ++i) {
      // Unset and empty are different states of the environment, so nullptr removes the variable
      // while "" sets it to an empty value. Neither may select a mailer.
      if (values[i] == nullptr) {
        unsetenv(kMailerVariables[i]);
      } else {
        setenv(kMailerVariables[i], values[i], 1);
      }
    }
    run::ResetRunState();
    // Stored after the reset and before pass 1, so that a FRONTDOOR or INTERMAIL line can replace
    // it: with FD set and an INTERMAIL line the result is InterMail.
    support::settings.mailerKind = run::MailerFromEnvironment();
    RunPasses(c.config, 1);
    EXPECT_EQ(support::settings.mailerKind, c.expected) << c.name;
  }
}

TEST_F(ConfigTest, SendLineWords) {
  using Words = std::array<std::string, 6>;
  // Words are separated by blanks alone, so a tab stays inside its word. Places without a word are
  // empty strings, and a seventh word and those after it are lost.
  const struct {
    const char* name;
    const char* line;
    Words words;
  } cases[] = {
      {"only a directory", "SEND C:\\OUT", {"C:\\OUT", "", "", "", "", ""}},
      {"all six", "SEND C:\\OUT 2:2/1 2:2/3 CRASH @fidonet hello.tpl",
       {"C:\\OUT", "2:2/1", "2:2/3", "CRASH", "@fidonet", "hello.tpl"}},
      {"extra blanks skipped", "SEND   C:\\OUT   2:2/1",
       {"C:\\OUT", "2:2/1", "", "", "", ""}},
      {"a tab is part of a word", "SEND C:\\OUT\t2:2/1 HOLD",
       {"C:\\OUT\t2:2/1", "HOLD", "", "", "", ""}},
      {"words after the sixth dropped", "SEND a b c d e f g h", {"a", "b", "c", "d", "e", "f"}},
      {"not upper-cased", "send c:\\out hold", {"c:\\out", "hold", "", "", "", ""}},
      {"nothing after the keyword", "SEND ", {"", "", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    const run::Configuration config = Records(std::string(c.line) + "\r\n");
    // Even "SEND " with nothing behind it makes a job, of six empty words. The assertion is fatal
    // because the next line reads the first job.
    ASSERT_EQ(config.sendJobs.size(), 1u) << c.name;
    EXPECT_EQ(config.sendJobs[0].words, c.words) << c.name;
  }
  // The blank at the end of "SEND " is part of the match, so a tab in its place makes it no SEND
  // line. Letter case does not count, and a line shorter than the keyword does not match.
  EXPECT_TRUE(run::IsKeywordLine("send c:\\out", "SEND "));
  EXPECT_FALSE(run::IsKeywordLine("SEND\tC:\\OUT", "SEND "));
  EXPECT_FALSE(run::IsKeywordLine("SEN", "SEND "));
}

// A keyword that begins another would make that keyword's lines its own too.
TEST(ConfigKeywordsTest, NoKeywordBeginsAnother) {
  std::vector<std::string_view> keywords;
  for (const run::KeywordRow& row : run::KeywordRows()) keywords.push_back(row.text);
  // Shows that the table under test holds the mailers' keywords too; without them the loops below
  // would pass without having compared them.
  ASSERT_TRUE(std::find(keywords.begin(), keywords.end(), "FRONTDOOR") != keywords.end())
      << "the mailers' keywords are among them";
  for (size_t i = 0; i < keywords.size(); ++i) {
    // An empty keyword would begin every line.
    ASSERT_FALSE(keywords[i].empty());
    // Beginning works in one direction, so each pair is tried both ways round: a CREATE row would
    // claim CREATESEM lines, but not the reverse.
    for (size_t j = 0; j < keywords.size(); ++j) {
      // Every keyword begins itself, so that pair says nothing.
      if (i == j) continue;
      EXPECT_FALSE(run::IsKeywordLine(keywords[j], keywords[i]))
          << keywords[i] << " begins " << keywords[j];
    }
  }
}

TEST_F(ConfigTest, WorkIsAnOrdinaryFileInASendDirectory) {
  tree_.WriteFile("FILES/README.TXT", "x");
  tree_.MakeDir("EMPTY");
  tree_.MakeDir("SUBS/INNER");
  tree_.WriteFile("HIDDEN/.secret", "x");
  // Subfolders and names that begin with a dot are not work. A SEND line that is indented or
  // followed by a tab is not recognised, so its folder does not count although it holds a file.
  const struct {
    const char* name;
    const char* config;
    bool work;
  } cases[] = {
      {"a file", "SEND C:\\FILES 2:2/1 2:2/3\r\n", true},
      {"lower-case keyword and relative path", "send files\r\n", true},
      {"an empty directory", "SEND C:\\EMPTY\r\n", false},
      {"only subdirectories", "SEND C:\\SUBS\r\n", false},
      {"only hidden files", "SEND C:\\HIDDEN\r\n", false},
      {"SEND followed by a tab", "SEND\tC:\\FILES\r\n", false},
      {"an indented SEND line", " SEND C:\\FILES\r\n", false},
      {"a later line shows work", "SEND C:\\EMPTY\r\nSEND C:\\FILES\r\n", true},
  };
  for (const auto& c : cases) {
    run::ResetRunState();
    // Two passes are enough, as pass 2 sets the work flag.
    RunPasses(c.config, 2);
    EXPECT_EQ(run::workFound, c.work) << c.name;
  }
}

TEST_F(ConfigTest, SendFolderThatIsTheNetmailOrSemaphoreFolderIsNoWork) {
  // The netmail and semaphore folders each hold a file, so they would count as work if they were
  // not recognised.
  tree_.WriteFile("NM/1.MSG", std::string(200, '\0'));
  tree_.WriteFile("SEMA/FDRESCAN.NOW", "");
  tree_.WriteFile("FILES/README.TXT", "x");
  // A second name for the netmail folder, which a comparison of the two path texts would not
  // notice.
  std::filesystem::create_directory_symlink(tree_.Host("NM"), tree_.Host("LINK"));
  const struct {
    const char* name;
    const char* config;
    const char* refused;  // the folder reported, nullptr: none
  } cases[] = {
      {"the netmail folder", "NETMAIL C:\\NM\r\nSEND C:\\NM\r\n", "C:\\NM\\"},
      {"spelt another way", "NETMAIL C:\\NM\\\r\nSEND files\\..\\nm\r\n", "C:\\NM\\"},
      {"through a link", "NETMAIL C:\\NM\r\nSEND C:\\LINK\r\n", "C:\\LINK\\"},
      {"the semaphore folder", "FRONTDOOR\r\nSEMAPHORE C:\\SEMA\r\nSEND C:\\SEMA\r\n",
       "C:\\SEMA\\"},
      {"the current folder, where semaphores go without a SEMAPHORE line",
       "INTERMAIL\r\nSEND C:\\\r\n", "C:\\"},
      // Without a mailer no semaphore is ever written there.
      {"the semaphore folder without a mailer", "SEMAPHORE C:\\SEMA\r\nSEND C:\\SEMA\r\n",
       nullptr},
      // Pass 3 skips a SEND line above the NETMAIL line anyway.
      {"the netmail folder named further down", "SEND C:\\NM\r\nNETMAIL C:\\NM\r\n", nullptr},
  };
  for (const auto& c : cases) {
    run::ResetRunState();
    platform::ResetScreen();
    // Emptied for each case, so a refusal logged by an earlier one cannot be mistaken for this
    // one's.
    tree_.WriteFile("netattch.log", "");
    RunPasses(std::string("LOGFILE netattch.log\r\n") + c.config, 2);
    if (c.refused == nullptr) {
      EXPECT_TRUE(run::workFound) << c.name;
      EXPECT_EQ(Log().find(support::LanguageString(support::kLangSendFolderRefused)),
                std::string::npos)
          << c.name;
      // The screen and log checks below need a refused folder.
      continue;
    }
    EXPECT_FALSE(run::workFound) << c.name;
    // The folder is reported expanded and with its backslash, but under the name its own line
    // gives: the link appears as C:\LINK\, not as C:\NM\.
    const std::string text =
        support::LanguageString(support::kLangSendFolderRefused) + " \"" + c.refused + "\"";
    EXPECT_TRUE(Shows(13, text)) << c.name << ": " << platform::ScreenRowText(13);
    EXPECT_NE(Log().find("!  9:00:00  " + text + "\r\n"), std::string::npos) << c.name;
  }
}

TEST_F(ConfigTest, SendFolderThatIsTheNetmailFolderIsSkippedInTheSendPass) {
  tree_.MakeDir("NM");
  tree_.WriteFile("FILES/README.TXT", "x");
  std::filesystem::create_directory_symlink(tree_.Host("NM"), tree_.Host("LINK"));
  // The first line shows work, so pass 2 never looks at the second.
  RunPasses("LOGFILE netattch.log\r\nNETMAIL C:\\NM\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n"
            "SEND C:\\LINK 2:2/1 2:2/3\r\n");
  EXPECT_TRUE(run::workFound);
  const std::string log = Log();
  EXPECT_EQ(
      Count(log, support::LanguageString(support::kLangSendFolderRefused) + " \"C:\\LINK\\\""), 1u)
      << log;
  EXPECT_EQ(MessageFiles(tree_.Host("NM")), 1u)
      << "README.TXT is attached, its message is not: the refused line's job does not run";
}

TEST_F(ConfigTest, MissingSendDirectoryIsReportedUntilWorkIsFound) {
  tree_.WriteFile("FILES/README.TXT", "x");
  // The lines meet pass 2 in this order: a missing folder, which is reported, a folder with work,
  // and another missing folder, which is no longer looked at.
  RunPasses("LOGFILE netattch.log\r\nSEND c:\\nope 2:2/1\r\nSEND C:\\FILES\r\nSEND C:\\GONE\r\n",
            2);
  EXPECT_TRUE(run::workFound);
  const std::string text =
      support::LanguageString(support::kLangSendDirMissing) + " \"C:\\NOPE\\\"";
  EXPECT_TRUE(Shows(13, text)) << platform::ScreenRowText(13);
  // Row 12 is still blank, so the window holds no second message above the one on row 13.
  EXPECT_EQ(WindowLine(12), "");
  const std::string log = Log();
  const std::string line = "+  9:00:00  " + text + "\r\n";
  // The time stands once in each log line, so one hit means one line: C:\GONE was not reported.
  EXPECT_EQ(Count(log, "  9:00:00  "), 1u);
  // Keeps the subtraction in the next check from wrapping around when the log is shorter than the
  // expected line.
  ASSERT_GE(log.size(), line.size());
  EXPECT_EQ(log.substr(log.size() - line.size()), line);
}

// A folder holding only files that DOS cannot name has no work, yet its
// files are reported; once a run, though pass 3 searches the folder again.
TEST_F(ConfigTest, FilesDosCannotNameAreReportedInPassTwo) {
  tree_.MakeDir("NM");
  tree_.WriteFile("ODD/Release Notes.pdf", "x");
  // A hidden file is passed over without a report, unlike the visible name that DOS cannot hold.
  tree_.WriteFile("ODD/.DS_Store", "x");
  tree_.WriteFile("FILES/README.TXT", "x");
  // The folder appears in its DOS form and the file under its host name, since it has no DOS name
  // to show.
  const std::string report =
      support::LanguageString(support::kLangUnnamedFile) + " \"C:\\ODD\\Release Notes.pdf\"";
  ASSERT_FALSE(support::LanguageString(support::kLangUnnamedFile).empty());
  struct Case {
    const char* name;
    const char* sendLines;
    bool work;
  } cases[] = {
      {"only such files", "SEND C:\\ODD 2:2/1 2:2/3\r\n", false},
      {"and work after them", "SEND C:\\ODD 2:2/1 2:2/3\r\nSEND C:\\FILES\r\nSEND odd\r\n", true},
  };
  // In the second case "SEND odd" names the same folder again in another spelling, so neither the
  // repeated line nor pass 3 may add a second report.
  for (const Case& c : cases) {
    run::ResetRunState();
    tree_.WriteFile("netattch.log", "");
    RunPasses(std::string("LOGFILE netattch.log\r\nNETMAIL C:\\NM\r\n") + c.sendLines);
    EXPECT_EQ(run::workFound, c.work) << c.name;
    const std::string log = Log();
    EXPECT_EQ(Count(log, report), 1u) << c.name << "\n" << log;
    // Together with the count above this shows that the one report carries the "?" mark.
    EXPECT_EQ(Count(log, "?  9:00:00  " + report), 1u) << c.name;
    EXPECT_EQ(Count(log, "DS_Store"), 0u) << c.name;
  }
}

// A file beside a name that differs only in case is not sent, and the
// report says why: the other name hides it, its own name is fine.
TEST_F(ConfigTest, ACaseTwinIsReportedAsHiddenByTheOtherName) {
  tree_.MakeDir("NM");
  // The two names are separate files only on a host file system that tells upper from lower case.
  tree_.WriteFile("TWIN/A.TXT", "A");
  tree_.WriteFile("TWIN/a.txt", "a");
  tree_.WriteFile("netattch.log", "");
  RunPasses("LOGFILE netattch.log\r\nNETMAIL C:\\NM\r\nSEND C:\\TWIN 2:2/1 2:2/3\r\n");
  ASSERT_FALSE(support::LanguageString(support::kLangCaseTwin).empty());
  const std::string log = Log();
  // The lower-case name is the one reported; A.TXT is sent and accounts for the single message
  // below.
  EXPECT_EQ(Count(log, "?  9:00:00  " + support::LanguageString(support::kLangCaseTwin) +
                           " \"C:\\TWIN\\a.txt\""),
            1u)
      << log;
  EXPECT_EQ(Count(log, support::LanguageString(support::kLangUnnamedFile)), 0u) << log;
  EXPECT_EQ(MessageFiles(tree_.Host("NM")), 1u);
}

// Words the run cannot use refuse their line with "!" and the line; the
// line's work is skipped, and a refused line is no work for pass 2.
TEST_F(ConfigTest, EmptyFolderWordsAndGarbledAddressesRefuseTheirLine) {
  tree_.MakeDir("NM");
  tree_.WriteFile("FILES/README.TXT", "x");
  const struct {
    const char* name;
    std::string send;  // the SEND line
    // A value of -1 means that the line is accepted and no refusal is looked for.
    int refusal;       // its string
    bool work;         // the only SEND line: pass 2 found work
  } cases[] = {
      {"an empty folder word", "SEND ", support::kLangSendFolderEmpty, false},
      {"blanks only", "SEND    ", support::kLangSendFolderEmpty, false},
      {"a letter in the node", "SEND C:\\FILES 2:2/1 2:2/x3 CRASH", support::kLangAddressGarbled,
       false},
      {"a node that does not fit", "SEND C:\\FILES 2:2/1 2:2/70000", support::kLangAddressGarbled,
       false},
      {"a garbled origin", "SEND C:\\FILES 2:2 2:2/3", support::kLangAddressGarbled, false},
      {"a missing zone is read as 0", "SEND C:\\FILES 2/1 2/3", -1, true},
      {"only a folder gives 0:0/0", "SEND C:\\FILES", -1, true},
  };
  ASSERT_FALSE(support::LanguageString(support::kLangSendFolderEmpty).empty());
  ASSERT_FALSE(support::LanguageString(support::kLangAddressGarbled).empty());
  for (const auto& c : cases) {
    run::ResetRunState();
    // The log and the messages of the previous case are removed, since both are counted for each
    // case alone.
    std::filesystem::remove(tree_.Host("netattch.log"));
    for (const auto& entry : std::filesystem::directory_iterator(tree_.Host("NM"))) {
      std::filesystem::remove(entry.path());
    }
    RunPasses("LOGFILE netattch.log\r\nNETMAIL C:\\NM\r\n" + c.send + "\r\n");
    EXPECT_EQ(run::workFound, c.work) << c.name;
    // Each case has one SEND line and at most one file to send, so an accepted line writes exactly
    // one message.
    EXPECT_EQ(MessageFiles(tree_.Host("NM")), c.work ? 1u : 0u) << c.name;
    if (c.refusal >= 0) {
      // The refusal quotes the SEND line as it was written, including blanks at its end.
      const std::string text = support::LanguageString(c.refusal) + " \"" + c.send + "\"";
      EXPECT_EQ(Count(Log(), "!  9:00:00  " + text + "\r\n"), 1u) << c.name << "\n" << Log();
    }
  }
}

// A NUL byte ends a value where the host would end it: every test and use
// of the folder sees the same, shorter name.
TEST_F(ConfigTest, AValueEndsAtANulByte) {
  tree_.MakeDir("NM");
  tree_.WriteFile("FILES/README.TXT", "x");
  // The NUL is added as a char, because a literal with the NUL inside would end there when it is
  // turned into a std::string.
  RunPasses(std::string("NETMAIL C:\\NM") + '\0' + "junk\r\nSEND C:\\FILES" + '\0' +
            "junk 2:2/1 2:2/3\r\n");
  EXPECT_EQ(support::settings.netmailDir, "C:\\NM\\");
  // The folder word ends at its NUL, yet the job still runs and attaches README.TXT.
  EXPECT_EQ(MessageFiles(tree_.Host("NM")), 1u);
}

// A path longer than 79 characters once expanded would name another file
// or folder if it were cut: its line is refused with the whole path, and
// nothing is created, searched or sent under the cut name.
TEST_F(ConfigTest, PathOver79IsRefusedAndItsLineSkipped) {
  // 75 characters of folders, so that a name of 4 more fills 79.
  std::string deep = "C:\\";
  std::string deepHost;
  for (int i = 0; i < 8; ++i) {
    deep += "AAAAAAAA\\";
    deepHost += "AAAAAAAA/";
  }
  // 3 characters for "C:\" and 8 times 9 for the folders. The names below rely on it: "FILES" and
  // "X.TPL" make 80 characters, and a cut at 79 would turn them into "FILE" and "X.TP".
  ASSERT_EQ(deep.size(), 75u);
  tree_.MakeDir("NM");
  tree_.WriteFile("FILES/README.TXT", "x");
  // What a cut at 79 would name: a folder holding a file, and a template.
  tree_.WriteFile(deepHost + "FILE/X.TXT", "x");
  tree_.WriteFile(deepHost + "X.TP", "$TO$=Wrong Name\r\n");
  // For the last case: the line has 41 characters up to "@fidonet", 206 blanks bring it to 247,
  // and the 8 characters of "C:\CUT.T" fill it to 255. The cut therefore drops "PL" and leaves the
  // name of a template that exists.
  tree_.WriteFile("CUT.T", "$TO$=Wrong Name\r\n");
  const std::string longLog = deep + "NETATTCH.LOG";
  const std::string longFolder = deep + "FILES";
  const std::string longTemplate = deep + "X.TPL";
  const std::string work = "SEND C:\\FILES 2:2/1 2:2/3\r\n";
  const struct {
    const char* name;
    std::string config;
    std::string refused;   // the path shown (and logged, with a log) with string 46
    // False just for the LOGFILE case, where the refused line is the one that would have switched
    // logging on.
    bool logged;           // the refusal is in netattch.log
    bool work;             // pass 2 found work
    // Can be 0 although work was found: with an overlong template the folder has a file for pass
    // 2, but the line is refused and its job does not run.
    size_t messages;       // messages written to C:\NM
    // The last case alone replaces this default, as there the whole line is too long and not its
    // path.
    int refusal = support::kLangPathCut;  // the string that refuses it
  } cases[] = {
      {"LOGFILE", "LOGFILE " + longLog + "\r\nNETMAIL NM\r\n" + work, longLog, false, true, 1},
      // A folder's limit is 40: the SEMAPHORE line gets the same refusal.
      {"a SEMAPHORE folder over 40", "LOGFILE netattch.log\r\nSEMAPHORE " + deep +
       "\r\nNETMAIL NM\r\n" + work, deep, true, true, 1},
      {"the only SEND folder", "LOGFILE netattch.log\r\nNETMAIL NM\r\nSEND " + longFolder +
       " 2:2/1 2:2/3\r\n", longFolder, true, false, 0},
      {"a SEND folder beside work", "LOGFILE netattch.log\r\nNETMAIL NM\r\nSEND " + longFolder +
       " 2:2/1 2:2/3\r\n" + work, longFolder, true, true, 1},
      {"a SEND line's template", "LOGFILE netattch.log\r\nNETMAIL NM\r\nSEND C:\\FILES 2:2/1 "
       "2:2/3 NORMAL @fidonet " + longTemplate + "\r\n", longTemplate, true, true, 0},
      // The line's cut at 255 characters falls into the template's name.
      {"a SEND line cut in its template", "LOGFILE netattch.log\r\nNETMAIL NM\r\nSEND C:\\FILES "
       "2:2/1 2:2/3 NORMAL @fidonet" + std::string(206, ' ') + "C:\\CUT.TPL\r\n", "C:\\CUT.T",
       true, false, 0, support::kLangLineTooLong},
  };
  for (const auto& c : cases) {
    run::ResetRunState();
    std::filesystem::remove(tree_.Host("netattch.log"));
    for (const auto& entry : std::filesystem::directory_iterator(tree_.Host("NM"))) {
      std::filesystem::remove(entry.path());
    }
    support::DrawStatusScreen();
    RunPasses(c.config);

    const std::string text = support::LanguageString(c.refusal) + " \"" + c.refused + "\"";
    bool shown = false;
    // Later messages can push the refusal up, so each of the rows 10 to 13 is tried. The window is
    // 53 characters wide, so no more than that is compared.
    for (int row = 10; row <= 13; ++row) shown = shown || Shows(row, text.substr(0, 53));
    EXPECT_TRUE(shown) << c.name;
    EXPECT_EQ(Log().find("!  9:00:00  " + text + "\r\n") != std::string::npos, c.logged) << c.name;
    EXPECT_EQ(support::settings.logEnabled, c.logged) << c.name;
    EXPECT_EQ(run::workFound, c.work) << c.name;
    EXPECT_EQ(MessageFiles(tree_.Host("NM")), c.messages) << c.name;
  }
  ASSERT_FALSE(support::LanguageString(support::kLangPathCut).empty());
  // Nothing was created under a cut name beside the deep folder's entries.
  std::set<std::string> deepEntries;
  for (const auto& entry : std::filesystem::directory_iterator(tree_.Host(deepHost))) {
    deepEntries.insert(entry.path().filename().string());
  }
  // These are the entries the test itself put there. A log opened under the cut name would have
  // added "NETA", the 4 characters that fit after the 75.
  EXPECT_EQ(deepEntries, (std::set<std::string>{"FILE", "X.TP"}));
}

// A SEND folder that cannot be listed is neither work nor an empty folder:
// it is reported once a run, pass 2 and pass 3 sharing the report, and when
// no readable folder has a file, "no work" follows that report.
TEST_F(ConfigTest, UnlistableSendFolderIsReportedOnceAndIsNoWork) {
  tree_.MakeDir("NM");
  tree_.WriteFile("LOCKED/A.TXT", "x");
  tree_.WriteFile("FILES/README.TXT", "x");
  const std::string locked = "SEND C:\\LOCKED 2:2/1 2:2/3\r\n";
  const std::string files = "SEND C:\\FILES 2:2/1 2:2/3\r\n";
  struct Case {
    const char* name;
    std::string sendLines;
    int hostErrno;
    bool work;
    size_t messages;
  };
  // The order of the lines varies, so the locked folder is met by pass 2, by pass 3 alone, or by
  // both, and in the last case twice in pass 3. The report must come out once each time.
  const Case cases[] = {
      {"alone, disk error", locked, EIO, false, 0},
      {"alone, refused", locked, EACCES, false, 0},
      {"before work", locked + files, EIO, true, 1},
      {"after work", files + locked, EIO, true, 1},
      {"twice", locked + files + locked, EIO, true, 1},
  };
  for (const Case& c : cases) {
    run::ResetRunState();
    std::filesystem::remove_all(tree_.Host("NM"));
    tree_.MakeDir("NM");
    tree_.WriteFile("netattch.log", "");
    // Makes the listing of LOCKED fail with the given error, so the test does not depend on the
    // rights of the user who runs it.
    platform::PlannedReadIoFault() = {"LOCKED", c.hostErrno, -1,
                                      platform::ReadFaultPlace::kListing};
    RunPasses("LOGFILE netattch.log\r\nNETMAIL C:\\NM\r\n" + c.sendLines);
    // Taken back before the results are read, so the plan does not outlast the run it was made
    // for.
    platform::PlannedReadIoFault() = platform::PlannedReadFault();
    EXPECT_EQ(run::workFound, c.work) << c.name;
    EXPECT_EQ(MessageFiles(tree_.Host("NM")), c.messages) << c.name;
    const std::string log = Log();
    const std::string report =
        "!  9:00:00  " +
        support::CannotReadText("C:\\LOCKED\\", platform::DosErrorFromErrno(c.hostErrno));
    EXPECT_EQ(Count(log, report), 1u) << c.name << "\n" << log;
    // The folder's name is counted without the report's wording, so that a second line about it in
    // other words, such as one calling it missing or empty, would be noticed.
    EXPECT_EQ(Count(log, "C:\\LOCKED\\"), 1u) << c.name << ": no other line names it\n" << log;
    const size_t noWork = log.find(support::LanguageString(support::kLangNoWork));
    EXPECT_EQ(noWork != std::string::npos, !c.work) << c.name;
    if (!c.work) {
      // Compares the positions in the log: the reason comes first, then "no work". That "no work"
      // is there at all is checked just above.
      EXPECT_GT(noWork, log.find(report)) << c.name;
    }
  }
}

TEST_F(ConfigTest, NoWorkDrawsTheBarFullAndShowsZero) {
  tree_.MakeDir("NM");
  tree_.MakeDir("EMPTY");
  // The frame must be drawn before the run, or there would be nothing for the frame check below to
  // find.
  support::DrawStatusScreen();
  RunPasses("LOGFILE netattch.log\r\nNETMAIL C:\\NM\r\nSEND C:\\EMPTY 2:2/1 2:2/3\r\n");
  EXPECT_FALSE(run::workFound);
  // Without work the netmail folder is not scanned, although its NETMAIL line has been read and
  // its folder stored.
  EXPECT_FALSE(netmail::folderScan.NetmailScanned);
  EXPECT_EQ(support::settings.netmailDir, "C:\\NM\\");
  EXPECT_EQ(WindowLine(13), support::LanguageString(support::kLangNoWork));
  EXPECT_EQ(platform::ScreenRowText(13)[69], '\xB3') << "frame intact";
  const platform::ScreenModel& screen = platform::Screen();
  // Index 16 is row 17, and columns 16 to 65 are the 50 cells of the bar. Character 219 is the
  // full block of the PC character set, so the bar ends up full although nothing was processed.
  for (int column = 16; column <= 65; ++column) {
    EXPECT_EQ(screen.cells[16][column - 1].ch, 219) << "column " << column;
    EXPECT_EQ(screen.cells[16][column - 1].attr, 0x4C) << "column " << column;
  }
  // Row 19, column 35: the number shown there is 0.
  EXPECT_EQ(screen.cells[18][34].ch, '0');
  EXPECT_EQ(screen.cells[18][34].attr, 0x1A);
  EXPECT_NE(Log().find("!  9:00:00  " + support::LanguageString(support::kLangNoWork)),
            std::string::npos);
}

TEST_F(ConfigTest, WorkAnnouncesAndScansTheNetmailFolder) {
  tree_.MakeDir("NM");
  tree_.WriteFile("FILES/README.TXT", "x");
  RunPasses("LOGFILE netattch.log\r\nTIMEZONE CET\r\nNETMAIL C:\\NM\r\n"
            "SEND C:\\FILES 2:2/1 2:2/3\r\n");
  EXPECT_TRUE(run::workFound);
  // The counterpart of the test without work: one file to send is enough for the folder to be
  // announced and scanned.
  EXPECT_TRUE(netmail::folderScan.NetmailScanned);
  EXPECT_NE(
      Log().find("+  9:00:00  " + support::LanguageString(support::kLangScanAnnounced) + "\r\n"),
      std::string::npos);
  EXPECT_EQ(MessageFiles(tree_.Host("NM")), 1u);
}

TEST_F(ConfigTest, SendLineBeforeNetmailIsSkipped) {
  tree_.MakeDir("NM");
  tree_.WriteFile("FILES/README.TXT", "x");
  RunPasses("LOGFILE netattch.log\r\nSEND c:\\files 2:2/1 2:2/3\r\nNETMAIL C:\\NM\r\n");
  // Pass 2 counts the folder's file as work although the line stands above NETMAIL; it is pass 3
  // that skips the line.
  EXPECT_TRUE(run::workFound);
  const std::string skipped =
      support::LanguageString(support::kLangSendBeforeNetmail) + " \"c:\\files\"";
  EXPECT_NE(Log().find("!  9:00:00  " + skipped + "\r\n"), std::string::npos);
  EXPECT_EQ(MessageFiles(tree_.Host("")), 0u) << "nothing written to the current directory";
  // A NETMAIL line further down does not revive the skipped job, so its folder stays empty too.
  EXPECT_EQ(MessageFiles(tree_.Host("NM")), 0u);
  EXPECT_EQ(MessageFiles(tree_.Host("FILES")), 0u);
}

TEST_F(ConfigTest, SendLineWithoutAnyNetmailLineIsSkipped) {
  tree_.WriteFile("FILES/README.TXT", "x");
  RunPasses("LOGFILE netattch.log\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n");
  // The same message serves when no NETMAIL line exists at all, and here the check is made on the
  // screen.
  EXPECT_TRUE(
      Shows(13, support::LanguageString(support::kLangSendBeforeNetmail) + " \"C:\\FILES\""))
      << platform::ScreenRowText(13);
  EXPECT_EQ(MessageFiles(tree_.Host("")), 0u);
}

TEST_F(ConfigTest, SecondNetmailLineIsIgnored) {
  tree_.MakeDir("NM");
  tree_.WriteFile("FILES/README.TXT", "x");
  // The second folder does not exist: were the line honoured, the run would end.
  RunPasses("LOGFILE netattch.log\r\nNETMAIL C:\\NM\r\nNETMAIL C:\\OTHER\r\n"
            "SEND C:\\FILES 2:2/1 2:2/3\r\n");
  EXPECT_EQ(support::settings.netmailDir, "C:\\NM\\");
  const std::string log = Log();
  // The ignored folder is reported in its expanded form with the backslash.
  EXPECT_NE(log.find("!  9:00:00  " + support::LanguageString(support::kLangSecondNetmail) +
                     " \"C:\\OTHER\\\"\r\n"),
            std::string::npos);
  // One announcement means that the second line did not start another scan.
  EXPECT_EQ(Count(log, support::LanguageString(support::kLangScanAnnounced)), 1u);
  EXPECT_EQ(MessageFiles(tree_.Host("NM")), 1u);
}

TEST_F(ConfigTest, TimeZoneTakesEffectWhereItStands) {
  tree_.MakeDir("NM");
  // A TIMEZONE line below NETMAIL is still obeyed, so after the run the setting is that of the
  // last line.
  RunPasses("TIMEZONE CET\r\nNETMAIL C:\\NM\r\nTIMEZONE EST\r\n");
  EXPECT_EQ(support::settings.timeZone, "EST");
}

TEST_F(ConfigTest, MissingNetmailFolderEndsTheRun) {
  // These two folders exist under their full names, so the run ends because of their length. The
  // first path has 40 characters and would need a 41st for its backslash; in the second, the 40th
  // character is the backslash after EEE.
  tree_.MakeDir("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDD/EEEE");
  tree_.MakeDir("AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDD/EEE/NETMAIL");
  tree_.WriteFile("FILES/README.TXT", "x");
  const struct {
    const char* name;
    const char* config;
  } cases[] = {
      {"missing folder without work", "NETMAIL C:\\NONE\r\n"},
      {"missing folder with work", "NETMAIL C:\\NONE\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n"},
      // Cut at 40 characters the path loses its backslash and names a
      // folder that exists; messages would land in the parent folder.
      {"cut loses the backslash", "NETMAIL C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDD\\EEEE\r\n"},
      // Cut at 40 characters right after a backslash, the path names the
      // existing parent folder.
      {"cut lands on a backslash",
       "NETMAIL C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDD\\EEE\\NETMAIL\r\n"},
  };
  for (const auto& c : cases) {
    run::ResetRunState();
    // EXPECT_EXIT runs the passes in a child process, so the exit does not end the test itself.
    // The run must stop with code 0 even when there is work; the empty pattern accepts whatever is
    // written to the error output.
    EXPECT_EXIT(RunPasses(c.config), ::testing::ExitedWithCode(0), "") << c.name;
  }
}

}  // namespace
