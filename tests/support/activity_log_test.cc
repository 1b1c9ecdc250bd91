// The activity log over a real file: header, event lines, cuts, appending
// across runs, the task suffix and the open failure.
#include "support/activity_log.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/screen.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace {

constexpr int kLangMarch = 49;
constexpr int kLangSunday = 65;

class ActivityLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TASK");
    support::settings = support::RunSettings();
    support::ResetActivityLog();
    tree_.UseLanguageFile();
    platform::UseVirtualClock(1995, 3, 5, 9, 0, 0);  // a Sunday
    support::settings.logEnabled = true;
    support::OpenLog("C:\\NETATTCH.LOG");
  }
  void TearDown() override {
    platform::UseHostClock();
    unsetenv("TASK");
  }

  // The header of 5 March 1995 as this build writes it.
  static std::string Header() {
    const std::string sunday = support::LanguageString(kLangSunday).substr(0, 3);
    const std::string march = support::LanguageString(kLangMarch).substr(0, 3);
    EXPECT_EQ(sunday.size(), 3u);
    EXPECT_EQ(march.size(), 3u);
    return "----------  " + sunday + " 05 " + march + " 95, " +
           support::RevealHiddenText(support::ProgramName) + " " +
           support::RevealHiddenText(support::VersionText);
  }

  // New files get lower-case host names.
  std::string Log(const char* hostName = "netattch.log") const {
    return tree_.ReadFile(hostName);
  }

  TempTree tree_;
};

TEST_F(ActivityLogTest, FirstLineOfARunBringsEmptyLineAndHeader) {
  support::LogLine('+', "Scanning");
  support::LogLine('*', "second");
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n+  9:00:00  Scanning\r\n*  9:00:00  second\r\n");
  EXPECT_EQ(support::RevealHiddenText(support::ProgramName).size(), 12u);
}

TEST_F(ActivityLogTest, MarksAndBlankPaddedHours) {
  const struct {
    char mark;
    uint8_t hour, minute, second;
    const char* prefix;
  } cases[] = {
      {'+', 9, 5, 3, "+  9:05:03  "},
      {'*', 0, 0, 59, "*  0:00:59  "},
      {'!', 14, 30, 0, "! 14:30:00  "},
      {'?', 23, 59, 9, "? 23:59:09  "},
  };
  std::string expected = "\r\n" + Header() + "\r\n";
  for (const auto& c : cases) {
    platform::UseVirtualClock(1995, 3, 5, c.hour, c.minute, c.second);
    support::LogLine(c.mark, "event");
    expected += std::string(c.prefix) + "event\r\n";
  }
  EXPECT_EQ(Log(), expected);
}

TEST_F(ActivityLogTest, LongTextIsCutToA255CharacterLine) {
  const std::string text(250, 'x');
  support::LogLine('+', text);
  const std::string log = Log();
  const std::string prefix = "\r\n" + Header() + "\r\n";
  ASSERT_EQ(log.substr(0, prefix.size()), prefix);
  EXPECT_EQ(log.substr(prefix.size()), "+  9:00:00  " + text.substr(0, 243) + "\r\n");
}

TEST_F(ActivityLogTest, EachRunAppendsItsOwnHeader) {
  support::LogLine('+', "first run");
  support::ResetActivityLog();  // a new run
  support::OpenLog("C:\\netattch.log");
  platform::UseVirtualClock(1995, 3, 5, 10, 15, 0);
  support::LogLine('!', "second run");
  support::LogLine('+', "more");
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n+  9:00:00  first run\r\n" +
                       "\r\n" + Header() + "\r\n! 10:15:00  second run\r\n" +
                       "+ 10:15:00  more\r\n");
}

TEST_F(ActivityLogTest, ExistingLogIsAppendedTo) {
  tree_.WriteFile("NETATTCH.LOG", "older lines\r\n");
  support::LogLine('+', "new");
  EXPECT_EQ(Log("NETATTCH.LOG"), "older lines\r\n\r\n" + Header() + "\r\n+  9:00:00  new\r\n");
}

TEST_F(ActivityLogTest, TaskSuffixFollowsTheTaskVariable) {
  const struct {
    const char* name;
    const char* value;  // nullptr: unset
    const char* suffix;
  } cases[] = {
      {"task 3", "3", "; Task=3"},
      {"leading zeros kept", "007", "; Task=007"},
      {"trailing letter kept", "12x", "; Task=12x"},
      {"task 255", "255", "; Task=255"},
      {"zero", "0", ""},
      {"above 255", "256", ""},
      {"no number", "abc", ""},
      {"empty", "", ""},
      {"unset", nullptr, ""},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("TASK");
    } else {
      setenv("TASK", c.value, 1);
    }
    EXPECT_EQ(support::TaskSuffix(), c.suffix) << c.name;
  }
  setenv("TASK", "007", 1);
  support::LogLine('+', "x");
  EXPECT_EQ(Log(), "\r\n" + Header() + "; Task=007\r\n+  9:00:00  x\r\n");
}

TEST_F(ActivityLogTest, OpenFailureSwitchesLoggingOffAndTellsOnce) {
  tree_.MakeDir("LOGS");
  const std::string message = support::LanguageString(support::kLangLogUnusable);
  ASSERT_FALSE(message.empty());
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"a directory", "C:\\LOGS"},
      {"a missing folder", "C:\\NOWHERE\\RUN.LOG"},
  };
  for (const auto& c : cases) {
    support::ResetActivityLog();
    platform::ResetScreen();
    support::settings.logEnabled = true;
    support::OpenLog(c.path);
    support::LogLine('+', "lost");
    EXPECT_FALSE(support::settings.logEnabled) << c.name;
    EXPECT_EQ(platform::ScreenRowText(13).substr(12, message.size()), message) << c.name;
    support::LogLine('+', "also lost");
    EXPECT_EQ(platform::ScreenRowText(12).substr(12, message.size()),
              std::string(message.size(), ' '))
        << c.name << ": the message is shown only once";
  }
  EXPECT_FALSE(tree_.Exists("NOWHERE"));
  EXPECT_FALSE(tree_.Exists("nowhere"));
}

TEST_F(ActivityLogTest, LogNamedByALinkIsWrittenOnlyThroughTheSysopsOwnLink) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  namespace fs = std::filesystem;
  constexpr uid_t kOtherUser = 12345;
  const std::string secret = "root:x:0:0::/root:/bin/sh\n";
  tree_.WriteFile("secret", secret);
  tree_.WriteFile("Logs/real.log", "older\r\n");
  // Planted by the other user, in a folder of theirs.
  tree_.MakeDir("Theirs");
  ASSERT_EQ(chown(tree_.Host("Theirs").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  fs::create_symlink(tree_.Host("secret"), tree_.Host("Theirs/planted.log"));
  ASSERT_EQ(lchown(tree_.Host("Theirs/planted.log").c_str(), kOtherUser, static_cast<gid_t>(-1)),
            0);
  fs::create_symlink("Logs/real.log", tree_.Host("own.log"));

  // A planted link: refused with the path, the link and its owner, logging
  // off, its target untouched.
  support::OpenLog("C:\\THEIRS\\PLANTED.LOG");
  support::LogLine('+', "lost");
  EXPECT_FALSE(support::settings.logEnabled);
  const std::string refusal = support::LanguageString(support::kLangLogUnusable) +
                              " \"C:\\THEIRS\\PLANTED.LOG\": " +
                              tree_.Host("Theirs/planted.log") + " (owner uid 12345)";
  // The window shows as much of it as its row holds.
  const std::string shown = platform::ScreenRowText(13).substr(12);
  EXPECT_EQ(shown, refusal.substr(0, shown.size()));
  EXPECT_GT(shown.size(),
            std::string(support::LanguageString(support::kLangLogUnusable)).size() + 10);
  EXPECT_EQ(tree_.ReadFile("secret"), secret);

  // The sysop's own link: followed, appended to.
  support::ResetActivityLog();
  support::settings.logEnabled = true;
  support::OpenLog("C:\\OWN.LOG");
  support::LogLine('+', "kept");
  EXPECT_TRUE(support::settings.logEnabled);
  EXPECT_EQ(tree_.ReadFile("Logs/real.log"),
            "older\r\n\r\n" + Header() + "\r\n+  9:00:00  kept\r\n");
  EXPECT_TRUE(fs::is_symlink(tree_.Host("own.log")));
}

TEST_F(ActivityLogTest, LogWithALongNameIsNeverEmptied) {
  tree_.WriteFile("netattach.log", "older lines\r\n");
  support::OpenLog("C:\\netattach.log");
  support::LogLine('+', "first");
  support::LogLine('+', "second");
  EXPECT_EQ(Log("netattach.log"), "older lines\r\n\r\n" + Header() +
                                      "\r\n+  9:00:00  first\r\n+  9:00:00  second\r\n");
}

TEST_F(ActivityLogTest, NothingIsWrittenWithoutLogfile) {
  support::settings.logEnabled = false;
  support::LogLine('+', "ignored");
  EXPECT_FALSE(tree_.Exists("netattch.log"));
}

}  // namespace
