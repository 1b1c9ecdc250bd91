// The activity log over a real file: header, event lines, cuts, appending
// across runs, the task suffix and the open failure; the log held for the
// run: lines whole beside another process's, in the file at once, a log
// moved away followed, the link rule at each open, no handle in a child.
#include "support/activity_log.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/delay.h"
#include "platform/fault_plans.h"
#include "platform/screen.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

// These tests write through LogLine under a virtual clock set to 5 March 1995, 9:00:00, then
// compare the log's exact bytes with text built from Header. SetUp resets the log, switches
// logging on and names the path; the file appears only with the first line, which also brings the
// header. Settings, log state, clock and fault plan are shared by the whole process, so a test
// that plays a second run calls ResetActivityLog and OpenLog again. Later tests fork, rename the
// file or plant links to probe the handle held between lines.
constexpr int kLangMarch = 49;
constexpr int kLangSunday = 65;

// Leaves each test with logging on and a path set but nothing written, so the test's own first
// line creates the file. Tests that need another path call OpenLog again before that line.
class ActivityLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TASK");
    support::settings = support::RunSettings();
    support::ResetActivityLog();
    tree_.UseLanguageFile();
    platform::UseVirtualClock(1995, 3, 5, 9, 0, 0);  // a Sunday
    support::settings.logEnabled = true;
    // Only names the log: NothingIsWrittenWithoutLogfile finds no file after this call.
    support::OpenLog("C:\\NETATTCH.LOG");
  }
  void TearDown() override {
    support::ResetActivityLog();
    // A test that stops halfway through the path-only cases would otherwise leave its plan in
    // force for the tests after it.
    platform::PlannedIoFault() = platform::PlannedFault();
    platform::UseHostClock();
    unsetenv("TASK");
  }

  // The header of 5 March 1995 as this build writes it.
  static std::string Header() {
    // Weekday and month come from the language file, cut to three letters, so the header follows
    // the built language. Day and year are fixed text, which is why tests may change the hour but
    // not the date.
    const std::string sunday = support::LanguageString(kLangSunday).substr(0, 3);
    const std::string march = support::LanguageString(kLangMarch).substr(0, 3);
    // substr accepts a shorter name silently. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_EQ(sunday.size(), 3u);
    EXPECT_EQ(march.size(), 3u);
    return "----------  " + sunday + " 05 " + march + " 95, " +
           support::RevealHiddenText(support::ProgramName) + " " +
           support::RevealHiddenText(support::VersionText);
  }

  // New files get lower-case host names.
  std::string Log(const char* hostName = "netattch.log") const {
    // Host names are case-sensitive: a log that existed beforehand keeps its spelling and must be
    // asked for by it.
    return tree_.ReadFile(hostName);
  }

  TempTree tree_;
};

// The descriptors of this process open on the file `hostPath`.
int DescriptorsOn(const std::string& hostPath) {
  namespace fs = std::filesystem;
  int count = 0;
  std::error_code ignored;
  // Each entry under /proc/self/fd is a link to the open file. If the folder cannot be opened the
  // loop does not run and the count is 0.
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", ignored)) {
    // The kernel gives absolute, resolved paths, so `hostPath` must be one too for the comparison
    // to match.
    count += fs::read_symlink(entry.path(), ignored) == fs::path(hostPath);
  }
  return count;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\r\n\r\nb" gives "a", "" and "b"; a text that ends in CR LF adds no empty line at its end.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));  // a torn last line
  return lines;
}

TEST_F(ActivityLogTest, FirstLineOfARunBringsEmptyLineAndHeader) {
  support::LogLine('+', "Scanning");
  support::LogLine('*', "second");
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n+  9:00:00  Scanning\r\n*  9:00:00  second\r\n");
  // Header takes the name from the same call, so a wrong name could match on both sides of the
  // comparison above; its length is checked separately.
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
    // Only the time changes between cases. The header carries just the date, so it stays valid and
    // is written once, before the first case.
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
  // The prefix takes 12 characters, so 243 of the 250 are kept: 12 + 243 = 255. CR LF is not
  // counted in that limit.
  EXPECT_EQ(log.substr(prefix.size()), "+  9:00:00  " + text.substr(0, 243) + "\r\n");
}

TEST_F(ActivityLogTest, EachRunAppendsItsOwnHeader) {
  support::LogLine('+', "first run");
  support::ResetActivityLog();  // a new run
  // Spelled in lower case on purpose: it must reach the same file as the path given in SetUp.
  support::OpenLog("C:\\netattch.log");
  // Set after OpenLog but before the line, so the expected 10:15:00 is the time of writing, not of
  // opening.
  platform::UseVirtualClock(1995, 3, 5, 10, 15, 0);
  support::LogLine('!', "second run");
  support::LogLine('+', "more");
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n+  9:00:00  first run\r\n" +
                       "\r\n" + Header() + "\r\n! 10:15:00  second run\r\n" +
                       "+ 10:15:00  more\r\n");
}

TEST_F(ActivityLogTest, ExistingLogIsAppendedTo) {
  // The existing name is in upper case; the log must find and extend it instead of starting a
  // lower-case file beside it.
  tree_.WriteFile("NETATTCH.LOG", "older lines\r\n");
  support::LogLine('+', "new");
  EXPECT_EQ(Log("NETATTCH.LOG"), "older lines\r\n\r\n" + Header() + "\r\n+  9:00:00  new\r\n");
}

TEST_F(ActivityLogTest, TaskSuffixFollowsTheTaskVariable) {
  // Numbers from 1 to 255 count, judged by their leading digits, but the suffix repeats the
  // variable's text unchanged: "007" keeps its zeros and "12x" its letter.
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
  // Set after SetUp has called OpenLog, yet it appears in the header, so the variable is read when
  // the header is written.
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
    // The case before has switched logging off and left its message on the screen, so log, screen
    // and setting are all renewed.
    support::ResetActivityLog();
    platform::ResetScreen();
    support::settings.logEnabled = true;
    support::OpenLog(c.path);
    support::LogLine('+', "lost");
    EXPECT_FALSE(support::settings.logEnabled) << c.name;
    EXPECT_EQ(platform::ScreenRowText(13).substr(12, message.size()), message) << c.name;
    support::LogLine('+', "also lost");
    // Row 12 lies just above the message. It stays blank as long as no second message pushes the
    // first one up.
    EXPECT_EQ(platform::ScreenRowText(12).substr(12, message.size()),
              std::string(message.size(), ' '))
        << c.name << ": the message is shown only once";
  }
  // Both spellings are checked because a folder made by the log could carry either one on the
  // host.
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
  // A group of -1 leaves the group as it is.
  ASSERT_EQ(chown(tree_.Host("Theirs").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  fs::create_symlink(tree_.Host("secret"), tree_.Host("Theirs/planted.log"));
  // lchown changes the link itself; chown would follow it and change the owner of the target.
  ASSERT_EQ(lchown(tree_.Host("Theirs/planted.log").c_str(), kOtherUser, static_cast<gid_t>(-1)),
            0);
  // A relative target is resolved from the link's own folder, here the root of the tree. The link
  // belongs to the user running the test.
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
  // Makes sure the visible part reaches past the general message into the path; otherwise the
  // comparison above could pass on the message alone.
  EXPECT_GT(shown.size(),
            std::string(support::LanguageString(support::kLangLogUnusable)).size() + 10);
  EXPECT_EQ(tree_.ReadFile("secret"), secret);

  // The sysop's own link: followed, appended to.
  support::ResetActivityLog();
  // The refusal has switched logging off, so it must be switched on again for the second half.
  support::settings.logEnabled = true;
  support::OpenLog("C:\\OWN.LOG");
  support::LogLine('+', "kept");
  EXPECT_TRUE(support::settings.logEnabled);
  EXPECT_EQ(tree_.ReadFile("Logs/real.log"),
            "older\r\n\r\n" + Header() + "\r\n+  9:00:00  kept\r\n");
  // The line must go through the link, not replace the link with a new file.
  EXPECT_TRUE(fs::is_symlink(tree_.Host("own.log")));
}

TEST_F(ActivityLogTest, LogWithALongNameIsNeverEmptied) {
  tree_.WriteFile("netattach.log", "older lines\r\n");
  // The base name has nine letters, one more than a DOS 8.3 name allows. Two lines follow so that
  // a file emptied at a later write would show as well.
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

TEST_F(ActivityLogTest, TwoProcessesAppendingAtOnceNeverOverwriteEachOthersLines) {
  // Many long lines make it likely that the two processes write at the same moment. The longest
  // takes 12 + 12 + 180 = 204 characters, so the 255 limit never cuts one.
  constexpr int kLines = 3000;
  const std::string filler(180, '.');
  auto lineText = [&](const char* who, int i) { return std::string(who) + " " +
                                                         std::to_string(i) + " " + filler; };
  // The pipe is a starting gate: the child blocks in read until the parent writes one byte.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  // Both start together, each with its own handle opened by its first line.
  if (child == 0) {
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(2);
  } else {
    ASSERT_EQ(write(go[1], "x", 1), 1);
  }
  for (int i = 0; i < kLines; ++i) support::LogLine('+', lineText(who, i));
  // _exit keeps the child out of the checks below and skips its destructors, so the tree and the
  // test report stay with the parent.
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(go[0]);
  close(go[1]);

  // Counting equal lines shows a lost line as 0 and a doubled one as 2, whatever order the two
  // processes wrote in.
  std::map<std::string, int> seen;
  for (const std::string& line : SplitLines(Log())) ++seen[line];
  EXPECT_EQ(seen[""], 2) << "each process's empty line before its header";
  EXPECT_EQ(seen[Header()], 2);
  for (const char* name : {"parent", "child"}) {
    for (int i = 0; i < kLines; ++i) {
      ASSERT_EQ(seen["+  9:00:00  " + lineText(name, i)], 1) << name << " line " << i;
    }
  }
  // Expected are the empty line, the header and 2 * 3000 different event lines, 6002 keys in all.
  // A torn or mixed line would add another.
  EXPECT_EQ(seen.size(), 2u + 2u * kLines) << "no torn or mixed line";
}

TEST_F(ActivityLogTest, EachLineIsInTheFileWhenLogLineReturnsAndSurvivesAKill) {
  support::LogLine('+', "first");
  // Read while the log is still open, so the text cannot have arrived through a flush at closing.
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n+  9:00:00  first\r\n");
  support::LogLine('*', "second");
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n+  9:00:00  first\r\n*  9:00:00  second\r\n");

  // A run killed right after its line keeps it: nothing waits in a buffer.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    support::LogLine('!', "last words");
    // SIGKILL cannot be caught, so no exit handler or buffer flush runs after the line.
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Confirms that the child died by the signal and did not reach its _exit.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(Log(), "\r\n" + Header() +
                       "\r\n+  9:00:00  first\r\n*  9:00:00  second\r\n!  9:00:00  last words\r\n");
}

TEST_F(ActivityLogTest, LogMovedAwayIsFollowedFromTheNextSecondAndNothingIsLost) {
  const struct {
    const char* name;
    bool keptAs1;     // renamed to netattch.1 (else removed)
    bool newCreated;  // an empty file made at the path after the move (logrotate's "create")
  } cases[] = {
      {"renamed", true, false},
      {"renamed, new file made", true, true},
      {"removed", false, false},
  };
  // Also where the file system gives no folder handles: the walks go by path.
  for (unsigned lacked : {0u, unsigned{platform::kLackFolderHandles}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lacked != 0 ? ", by path" : ""));
      // The plan is process-wide and stays set for the three cases of this round.
      platform::PlannedIoFault().lackedSteps = lacked;
      support::ResetActivityLog();
      // Clears what the case before left behind; remove does not fail when the file is absent.
      std::filesystem::remove(tree_.Host("netattch.log"));
      std::filesystem::remove(tree_.Host("netattch.1"));
      // The case before ended at 9:00:01, so the clock goes back to match the expected stamps.
      platform::UseVirtualClock(1995, 3, 5, 9, 0, 0);
      support::settings.logEnabled = true;
      support::OpenLog("C:\\NETATTCH.LOG");
      support::LogLine('+', "before");
      if (c.keptAs1) {
        std::filesystem::rename(tree_.Host("netattch.log"), tree_.Host("netattch.1"));
      } else {
        // On POSIX a removed file stays writable through an open descriptor, so the next line
        // still goes to the old file.
        std::filesystem::remove(tree_.Host("netattch.log"));
      }
      if (c.newCreated) tree_.WriteFile("netattch.log", "");
      // Within the same second the line goes to the file held.
      support::LogLine('+', "same second");
      // Moves the virtual clock to 9:00:01. The tests expect a moved log to be noticed when the
      // second changes, not at each line.
      platform::Delay(1000);
      support::LogLine('+', "next second");
      support::LogLine('+', "and on");
      EXPECT_TRUE(support::settings.logEnabled);
      if (c.keptAs1) {
        EXPECT_EQ(tree_.ReadFile("netattch.1"),
                  "\r\n" + Header() + "\r\n+  9:00:00  before\r\n+  9:00:00  same second\r\n");
      }
      // The new file has no header: it belongs to the same run, which wrote its header into the
      // first file.
      EXPECT_EQ(Log(), "+  9:00:01  next second\r\n+  9:00:01  and on\r\n");
    }
  }
}

TEST_F(ActivityLogTest, HeldLogIsClosedByCloseLogAndNeverReachesAChildProcess) {
  support::LogLine('+', "held");
  const std::string hostPath = tree_.Host("netattch.log");
  EXPECT_EQ(DescriptorsOn(hostPath), 1);
  // The shell lists its own open descriptors: $$ is its process id, and readlink prints what each
  // one points to.
  const ProcessResult child = RunProcess(
      {"/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"}, tree_.Host(), {});
  ASSERT_EQ(child.exitCode, 0) << child.errors;
  // Proves that the listing worked; with empty output the next check would pass without showing
  // anything.
  EXPECT_NE(child.output.find("/dev/null"), std::string::npos) << child.output;
  EXPECT_EQ(child.output.find(hostPath), std::string::npos) << child.output;

  // The fatal stop's line goes to the held log.
  EXPECT_TRUE(support::TryLogLine('!', "stop"));
  // Still 1: the stop's line reused the held handle and opened no second one.
  EXPECT_EQ(DescriptorsOn(hostPath), 1);
  support::CloseLog();
  EXPECT_EQ(DescriptorsOn(hostPath), 0);
  // A line after the end opens the log again; the run's header is not repeated.
  support::LogLine('+', "after");
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n+  9:00:00  held\r\n!  9:00:00  stop\r\n" +
                       "+  9:00:00  after\r\n");
}

TEST_F(ActivityLogTest, FatalStopsLineAloneBringsTheHeaderInOneAttempt) {
  // TryLogLine is the run's first write here, with no LogLine before it, so it has to bring the
  // header itself.
  EXPECT_TRUE(support::TryLogLine('!', "stop"));
  EXPECT_EQ(Log(), "\r\n" + Header() + "\r\n!  9:00:00  stop\r\n");
}

TEST_F(ActivityLogTest, LinkPlantedWhereTheLogWasIsRefusedAtTheReopen) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  namespace fs = std::filesystem;
  constexpr uid_t kOtherUser = 12345;
  const std::string secret = "root:x:0:0::/root:/bin/sh\n";
  tree_.WriteFile("secret", secret);
  // A folder of the other user's, where the log is a plain file at first.
  tree_.MakeDir("Theirs");
  ASSERT_EQ(chown(tree_.Host("Theirs").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  // The folder's owner alone is no ground for refusal: a plain file in it is accepted, and the
  // next line is written.
  support::OpenLog("C:\\THEIRS\\RUN.LOG");
  support::LogLine('+', "kept");
  ASSERT_TRUE(support::settings.logEnabled);

  // They move the log away and plant a link to the secret in its place.
  fs::rename(tree_.Host("Theirs/run.log"), tree_.Host("Theirs/run.old"));
  fs::create_symlink(tree_.Host("secret"), tree_.Host("Theirs/run.log"));
  ASSERT_EQ(lchown(tree_.Host("Theirs/run.log").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  // Within the same second the line would still go to the held file, now run.old, and the link
  // would not be met.
  platform::Delay(1000);
  support::LogLine('+', "lost");
  EXPECT_FALSE(support::settings.logEnabled);
  const std::string refusal = support::LanguageString(support::kLangLogUnusable) +
                              " \"C:\\THEIRS\\RUN.LOG\": " + tree_.Host("Theirs/run.log") +
                              " (owner uid 12345)";
  const std::string shown = platform::ScreenRowText(13).substr(12);
  EXPECT_EQ(shown, refusal.substr(0, shown.size()));
  EXPECT_EQ(tree_.ReadFile("secret"), secret);
  // The lost line must not reach the old file either: once the reopen is refused, the line is
  // dropped instead of going to the earlier handle.
  EXPECT_EQ(tree_.ReadFile("Theirs/run.old"), "\r\n" + Header() + "\r\n+  9:00:00  kept\r\n");
}

}  // namespace
