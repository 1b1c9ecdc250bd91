// The semaphore protocol over a real temporary semaphore directory: the wait
// for a busy mailer (on the virtual clock, so the full wait costs nothing),
// the program's own semaphores and the rescan request, the failures that must
// not end the run, and the removal of raised semaphores by a fatal stop.
#include "mailer/semaphores.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/process_identity.h"
#include "platform/screen.h"
#include "platform/semaphore_files.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace fs = std::filesystem;

namespace {

// A wait that gives up has slept 61 times for 490 ms, 29890 ms together. The tests compare elapsed
// time with this for equality, so a change to the number of polls or to the pause in the wait has
// to be made here too.
constexpr uint64_t kFullWaitMs = 61 * 490;

// Keeps TASK as the test found it.
class TaskVariable {
 public:
  // The value is copied into a string at once, because the pointer from getenv may be invalid
  // after the next setenv or unsetenv.
  TaskVariable() {
    if (const char* value = std::getenv("TASK")) saved_ = value;
  }
  // If TASK was absent at construction, saved_ is empty and Set removes the variable again instead
  // of leaving an empty one behind.
  ~TaskVariable() { Set(saved_); }
  // An empty optional and an empty string differ here: the first removes TASK from the
  // environment, the second leaves it set with no characters. The scan-name test has a case for
  // both.
  static void Set(const std::optional<std::string>& value) {
    if (value) {
      // The last argument lets setenv overwrite an existing value; with 0 a TASK from the
      // surrounding environment would win over the test's.
      setenv("TASK", value->c_str(), 1);
    } else {
      unsetenv("TASK");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The state under test is global: settings, semaphore bookkeeping, log, clock, planned failures
// and TASK. SetUp puts it into a known state for a FrontDoor run with an empty semaphore folder,
// and the helpers then compare what the run left on disk, in the log and on the screen. Tests that
// loop over cases reset the part they reuse themselves.
class SemaphoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.UseLanguageFile();
    support::settings = support::RunSettings();
    mailer::ResetSemaphores();
    support::ResetActivityLog();
    // Without TASK the scan semaphore gets extension 0, so tests may expect fdscan.0 whatever
    // environment they are started from.
    TaskVariable::Set(std::nullopt);
    // Delays now move this clock forward instead of sleeping, which makes elapsed times exact.
    // Tests that need a second thread or process to act during the wait switch back to the host
    // clock.
    platform::UseVirtualClock(2024, 3, 1, 12, 0, 0);
    tree_.MakeDir("sema");
    support::settings.mailerKind = support::MailerKind::FrontDoor;
    support::settings.createSemaphores = true;
    // The program is given DOS paths. The tree's root stands for C:\, so this is the folder made
    // as sema above, and C:\RUN.LOG is the tree's run.log.
    support::settings.semaphoreDir = "C:\\SEMA\\";
    support::settings.logEnabled = true;
    support::settings.logFile = "C:\\RUN.LOG";
    // The log is opened after its settings are in place, and after ResetActivityLog has dropped
    // what an earlier test left open.
    support::OpenLog(support::settings.logFile);
  }
  // The clock and the planned semaphore failures outlive the fixture object, so they are put back
  // here; a removal failure left unused would otherwise hit the next test.
  void TearDown() override {
    platform::UseHostClock();
    platform::PlannedSemaphoreIoFault() = platform::PlannedSemaphoreFault();
  }

  // Host names in the folder `relative` of the tree.
  std::set<std::string> Entries(const std::string& relative) const {
    // A set makes the comparison independent of the order in which the host lists the folder.
    // Names keep their host spelling, so FDSCAN.0 put there by a test and fdscan.0 made by the
    // program are told apart.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree_.Host(relative))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Every host path in the tree except the log, for checks that nothing was
  // made or removed anywhere.
  std::set<std::string> AllPaths() const {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(tree_.Host())) {
      std::string path = fs::relative(entry.path(), tree_.Host()).string();
      // The log may grow while a step runs and is no semaphore, so it is left out. Paths are
      // relative to the root, such as sema/FDNOSCAN.NOW, and folders are listed as well as files.
      if (path != "run.log") paths.insert(path);
    }
    return paths;
  }

  // A log file that does not exist reads as empty, so a test can compare with an empty string
  // whether or not the file has been created.
  std::string Log() const { return tree_.Exists("run.log") ? tree_.ReadFile("run.log") : ""; }

  // The log lines written since `start` (a length of Log()) that contain
  // `text`, each as written (mark first).
  std::vector<std::string> LogLinesWith(const std::string& text, size_t start = 0) const {
    std::vector<std::string> lines;
    // The start must be a length taken earlier from this same log: substr throws when it lies
    // beyond the end, as it could after the log was removed and begun anew.
    std::istringstream in(Log().substr(start));
    std::string line;
    while (std::getline(in, line)) {
      // getline splits at the line feed and leaves the carriage return of a DOS line end, which
      // would spoil the comparisons of a line's tail.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  // Rows are searched one by one, so a text that wraps onto the next row is not found. Earlier
  // output counts as long as it is still on the screen; loops that call this cannot tell which
  // case wrote it.
  static bool ScreenShows(const std::string& text) {
    const platform::ScreenModel& screen = platform::Screen();
    for (const auto& row : screen.cells) {
      std::string line;
      for (const auto& cell : row) line += static_cast<char>(cell.ch);
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempTree tree_;
  // This is built with the fixture, before SetUp clears TASK, and destroyed after TearDown, so it
  // brackets each change a test makes to the variable.
  TaskVariable task_;
};

// A semaphore's DOS name as a search lists it.
std::string DosUpperForTest(std::string name) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char for
  // hosts where plain char is signed.
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name;
}

// What every file the program makes in the semaphore folder holds.
std::string OwnIdentityLine() {
  // The tests call the program's functions inside their own process, so the identity computed here
  // is the one the raised files carry.
  return platform::IdentityText(platform::OwnIdentity()) + "\r\n";
}

// The program's own semaphores and the rescan request in the order of a run.
void RunSemaphoreSteps() {
  // A wait that returns true has timed out, and then nothing is raised. The two later steps are
  // called regardless: both do nothing unless SemaphoresRaised is set, so a run that gave up
  // leaves the folder as it was.
  if (!mailer::WaitForMailer()) mailer::RaiseSemaphores();
  mailer::LowerSemaphores();
  mailer::RequestRescan();
}

// What may stand under the name of one of the program's own semaphores once
// another program has replaced it: none of these is the program's to remove.
enum class Replacement { kNewFile, kRewrittenInPlace, kLink, kPipe, kDirectory };

// The name is text for failure messages; the enumerator drives both Replace and StillThere, which
// have to agree on what was put in place.
struct ReplacementCase {
  const char* name;
  Replacement replacement;
};

const ReplacementCase kReplacements[] = {
    {"a new file of the mailer", Replacement::kNewFile},
    {"the same file rewritten by the mailer", Replacement::kRewrittenInPlace},
    {"a link to a file", Replacement::kLink},
    {"a pipe", Replacement::kPipe},
    {"a folder", Replacement::kDirectory},
};

// Puts `replacement` under the tree's `relative` name, where a semaphore of
// the program stands.
void Replace(const TempTree& tree, const std::string& relative, Replacement replacement) {
  const std::string host = tree.Host(relative);
  // Truncating and writing keeps the same file under the name, so its inode still matches the one
  // the program made and the content alone shows that it belongs to another.
  if (replacement == Replacement::kRewrittenInPlace) {
    std::ofstream(host, std::ios::binary | std::ios::trunc) << "mailer";
    return;
  }
  // The name has to be free first: creating a link, a pipe or a folder fails on an existing name,
  // and a plain write would reuse the old file instead of making a new one.
  fs::remove(host);
  switch (replacement) {
    case Replacement::kNewFile:
      tree.WriteFile(relative, "");
      break;
    case Replacement::kLink:
      // The target lies in the tree's root, outside the semaphore folder, so the listings of that
      // folder show just the link.
      tree.WriteFile("target.txt", "target");
      fs::create_symlink(tree.Host("target.txt"), host);
      break;
    case Replacement::kPipe:
      // ASSERT_EQ returns from this helper and not from the calling test, which runs on after the
      // failure is recorded.
      ASSERT_EQ(mkfifo(host.c_str(), 0666), 0);
      break;
    case Replacement::kDirectory:
      tree.MakeDir(relative);
      break;
    // This value has returned above; the label keeps the switch complete over the enumeration.
    case Replacement::kRewrittenInPlace:
      break;
  }
}

// Whether `replacement` still stands under `relative`, as it was put there.
bool StillThere(const TempTree& tree, const std::string& relative, Replacement replacement) {
  const std::string host = tree.Host(relative);
  // symlink_status looks at the link itself. A status that follows links would report the link
  // case as a regular file and could not tell it from a new file.
  const fs::file_status status = fs::symlink_status(host);
  switch (replacement) {
    case Replacement::kNewFile:
      // The new file was written empty, so content here would mean that the program had put its
      // identity line into another's file.
      return fs::is_regular_file(status) && tree.ReadFile(relative).empty();
    case Replacement::kRewrittenInPlace:
      return fs::is_regular_file(status) && tree.ReadFile(relative) == "mailer";
    case Replacement::kLink:
      // The target is read too: a program that followed the link could leave the link standing and
      // still have changed the file behind it.
      return fs::is_symlink(status) && tree.ReadFile("target.txt") == "target";
    case Replacement::kPipe:
      // The type is as far as the check goes, because opening a pipe for reading blocks until some
      // process opens it for writing.
      return fs::is_fifo(status);
    case Replacement::kDirectory:
      return fs::is_directory(status);
  }
  return false;
}

// Sets the time stamp of the tree's `relative` to `seconds` since 1970.
void Stamp(const TempTree& tree, const std::string& relative, int64_t seconds) {
  // Access and modification time are set alike. This has to come after the file is written, as a
  // write moves the modification time to the host's present.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Host(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The virtual clock of SemaphoresTest (2024-03-01 12:00:00) as a file stamp.
constexpr int64_t kVirtualNow = 1709294400;

// Two files are laid out that would hold up a FrontDoor and an InterMail run. With no mailer
// configured they are ignored: no time passes, no path changes, nothing is logged and there is no
// scan name.
TEST_F(SemaphoresTest, NoMailerMeansNoWaitAndNoFiles) {
  support::settings.mailerKind = support::MailerKind::None;
  tree_.WriteFile("sema/FDNOSCAN.NOW", "");
  tree_.WriteFile("sema/IMSCAN.1", "");
  const std::set<std::string> before = AllPaths();
  const uint64_t start = platform::DelayedMilliseconds();

  EXPECT_FALSE(mailer::WaitForMailer());
  mailer::RaiseSemaphores();
  mailer::LowerSemaphores();
  mailer::RequestRescan();

  EXPECT_EQ(platform::DelayedMilliseconds(), start);
  EXPECT_FALSE(mailer::SemaphoresRaised);
  EXPECT_FALSE(mailer::MailerWaitTimedOut);
  EXPECT_EQ(AllPaths(), before);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(mailer::ScanSemaphoreName(), "");
}

// The folder is empty, so the wait ends at once and RaiseSemaphores is really called; the setting
// alone keeps it from creating files and from setting SemaphoresRaised, which in turn stops the
// rescan request.
TEST_F(SemaphoresTest, WithoutCreateSemNothingIsRaisedOrRequested) {
  support::settings.createSemaphores = false;
  RunSemaphoreSteps();
  EXPECT_FALSE(mailer::SemaphoresRaised);
  EXPECT_TRUE(Entries("sema").empty());
}

TEST_F(SemaphoresTest, WithoutCreateSemTheWaitStillTakesPlace) {
  support::settings.createSemaphores = false;
  tree_.WriteFile("sema/FDRENUM.1", "");
  const uint64_t start = platform::DelayedMilliseconds();
  EXPECT_TRUE(mailer::WaitForMailer());
  EXPECT_EQ(platform::DelayedMilliseconds() - start, kFullWaitMs);
}

TEST_F(SemaphoresTest, ScanSemaphoreTakesItsExtensionFromTask) {
  struct Case {
    const char* name;
    std::optional<std::string> task;
    const char* scanName;  // as the program names it
    const char* hostFile;  // as it is created on the host
  };
  // The leading digits count if their value is from 1 to 255, and they are then used as written:
  // 007 stays 007, while 256, 300 and -5 give 0. Reading stops at the first other character, so
  // 7/../x gives 7 and no path part of the variable gets into a file name.
  const Case cases[] = {
      {"unset", std::nullopt, "FDSCAN.0", "fdscan.0"},
      {"seven", "7", "FDSCAN.7", "fdscan.7"},
      {"leading zeros kept", "007", "FDSCAN.007", "fdscan.007"},
      {"highest", "255", "FDSCAN.255", "fdscan.255"},
      {"above 255", "300", "FDSCAN.0", "fdscan.0"},
      {"256", "256", "FDSCAN.0", "fdscan.0"},
      {"zero", "0", "FDSCAN.0", "fdscan.0"},
      {"negative", "-5", "FDSCAN.0", "fdscan.0"},
      {"not a number", "abc", "FDSCAN.0", "fdscan.0"},
      {"empty", "", "FDSCAN.0", "fdscan.0"},
      {"path in the value", "7/../x", "FDSCAN.7", "fdscan.7"},
      {"backslashes in the value", "7\\..\\..\\x", "FDSCAN.7", "fdscan.7"},
  };
  // This is taken while the semaphore folder is empty. After lowering, the whole tree must equal
  // it again, which would reveal a file made in a folder above by one of the values with path
  // parts.
  const std::set<std::string> outside = AllPaths();
  for (const Case& c : cases) {
    // The reset drops the raised state of the previous case, so that each TASK value is seen by a
    // fresh run.
    mailer::ResetSemaphores();
    TaskVariable::Set(c.task);
    EXPECT_EQ(mailer::ScanSemaphoreName(), c.scanName) << c.name;
    mailer::RaiseSemaphores();
    EXPECT_TRUE(mailer::SemaphoresRaised) << c.name;
    EXPECT_EQ(Entries("sema"), (std::set<std::string>{c.hostFile, "fdnoscan.now"})) << c.name;
    EXPECT_EQ(tree_.ReadFile(std::string("sema/") + c.hostFile), OwnIdentityLine()) << c.name;
    EXPECT_EQ(tree_.ReadFile("sema/fdnoscan.now"), OwnIdentityLine()) << c.name;
    mailer::LowerSemaphores();
    EXPECT_TRUE(Entries("sema").empty()) << c.name;
    EXPECT_EQ(AllPaths(), outside) << c.name << ": nothing made or removed elsewhere";
  }
  // The log is not reset between the cases, so this one check covers them together.
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangSemaphoreFailure)).empty());
}

TEST_F(SemaphoresTest, RunEndsWithRescanSemaphoresOfBothPrefixes) {
  struct Case {
    const char* name;
    support::MailerKind kind;
    std::set<std::string> raised;
    std::set<std::string> rescan;
  };
  // The names raised during a run and those requested at its end are disjoint. FrontDoor gets an
  // fd and an fm rescan file, InterMail an im and an ie one.
  const Case cases[] = {
      {"FrontDoor", support::MailerKind::FrontDoor, {"fdscan.0", "fdnoscan.now"},
       {"fdrescan.now", "fmrescan.now"}},
      {"InterMail", support::MailerKind::InterMail, {"imscan.0", "imnoscan.now"},
       {"imrescan.now", "ierescan.now"}},
  };
  for (const Case& c : cases) {
    mailer::ResetSemaphores();
    // The rescan files of the previous case are still there, because nothing in the program's
    // steps removes them, and the exact listings below would include them.
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    support::settings.mailerKind = c.kind;

    EXPECT_FALSE(mailer::WaitForMailer()) << c.name;
    mailer::RaiseSemaphores();
    EXPECT_EQ(Entries("sema"), c.raised) << c.name;
    mailer::LowerSemaphores();
    EXPECT_TRUE(Entries("sema").empty()) << c.name;
    EXPECT_TRUE(mailer::SemaphoresRaised) << c.name << ": stays set for the rescan request";
    mailer::RequestRescan();
    EXPECT_EQ(Entries("sema"), c.rescan) << c.name;
    for (const std::string& file : c.rescan) {
      EXPECT_EQ(tree_.ReadFile("sema/" + file), OwnIdentityLine()) << c.name << " " << file;
    }
  }
}

// After SetUp nothing has been raised, so files that merely bear the run's names belong to someone
// else. SemaphoresRaised gates both steps; without that gate the mailer's files would be deleted.
TEST_F(SemaphoresTest, NothingRaisedMeansNothingLoweredOrRequested) {
  tree_.WriteFile("sema/FDSCAN.0", "");
  tree_.WriteFile("sema/FDNOSCAN.NOW", "");
  mailer::LowerSemaphores();
  mailer::RequestRescan();
  EXPECT_EQ(Entries("sema"), (std::set<std::string>{"FDSCAN.0", "FDNOSCAN.NOW"}));
}

TEST_F(SemaphoresTest, EmptySemaphoreDirectoryIsTheCurrentDirectory) {
  support::settings.semaphoreDir = "";
  tree_.WriteFile("FDRENUM.1", "");
  // A true result is a timed-out wait, so the virtual clock has run through the full time here;
  // the search found FDRENUM.1 in the tree's root.
  EXPECT_TRUE(mailer::WaitForMailer()) << "a semaphore in the current directory is seen";

  fs::remove(tree_.Host("FDRENUM.1"));
  mailer::ResetSemaphores();
  // The timed-out wait has written to the log, so run.log is already in this set and does not
  // count as a new entry. Entries, unlike AllPaths, does not leave it out.
  const std::set<std::string> before = Entries("");
  EXPECT_FALSE(mailer::WaitForMailer());
  mailer::RaiseSemaphores();
  std::set<std::string> expected = before;
  expected.insert({"fdscan.0", "fdnoscan.now"});
  EXPECT_EQ(Entries(""), expected);
  mailer::LowerSemaphores();
  mailer::RequestRescan();
  expected = before;
  expected.insert({"fdrescan.now", "fmrescan.now"});
  EXPECT_EQ(Entries(""), expected);
  // The sema folder exists but is no longer configured; files there would mean that the old folder
  // or some default was used in place of the empty setting.
  EXPECT_TRUE(Entries("sema").empty());
}

TEST_F(SemaphoresTest, BusyThroughEveryPollTimesOut) {
  // Each entry alone keeps a FrontDoor run waiting: any extension of SCAN
  // and RENUM, no extension, lower-case host names, entries of every kind.
  struct Case {
    const char* name;
    const char* hostPath;
    bool directory;
  };
  const Case cases[] = {
      {"scan with task", "sema/FDSCAN.1", false},
      {"scan without extension", "sema/FDSCAN", false},
      {"renumbering", "sema/FDRENUM.7", false},
      {"no scan", "sema/FDNOSCAN.NOW", false},
      {"lower-case host name", "sema/fdscan.2", false},
      {"a directory", "sema/FDSCAN.DIR", true},
      {"a hidden file", "sema/.FDRENUM.1", false},
  };
  for (const Case& c : cases) {
    mailer::ResetSemaphores();
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    if (c.directory) {
      tree_.MakeDir(c.hostPath);
    } else {
      tree_.WriteFile(c.hostPath, "");
    }
    // One log serves the whole loop. Its length before the run lets the counts below see this
    // case's lines and not those of earlier cases.
    const size_t logStart = Log().size();
    const uint64_t start = platform::DelayedMilliseconds();

    // The entire sequence is run and not just the wait, so the elapsed time below also shows that
    // the steps after a give-up add no further delay.
    RunSemaphoreSteps();

    EXPECT_TRUE(mailer::MailerWaitTimedOut) << c.name;
    EXPECT_EQ(platform::DelayedMilliseconds() - start, kFullWaitMs) << c.name;
    EXPECT_FALSE(mailer::SemaphoresRaised) << c.name;
    // The one entry must survive under its exact host spelling, so a program that removed it and
    // made a file of its own in lower case would be noticed.
    EXPECT_EQ(Entries("sema"), (std::set<std::string>{fs::path(c.hostPath).filename().string()}))
        << c.name << ": nothing raised, lowered or requested";
    const auto waiting = LogLinesWith(support::LanguageString(support::kLangMailerBusy), logStart);
    ASSERT_EQ(waiting.size(), 1u) << c.name;
    // The first character is the log mark: a question mark for the notice that the wait begins, an
    // exclamation mark for the give-up. One line of each kind is expected although there are many
    // polls.
    EXPECT_EQ(waiting[0][0], '?') << c.name;
    const auto gaveUp =
        LogLinesWith(support::LanguageString(support::kLangMailerStillBusy), logStart);
    ASSERT_EQ(gaveUp.size(), 1u) << c.name;
    EXPECT_EQ(gaveUp[0][0], '!') << c.name;
    EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerDone), logStart).empty())
        << c.name;
  }
  EXPECT_TRUE(ScreenShows(support::LanguageString(support::kLangMailerBusy)));
  EXPECT_TRUE(ScreenShows(support::LanguageString(support::kLangMailerStillBusy)));
}

// A stale semaphore is a plain file with one of the program's own names whose content starts with
// the identity of a process known to be gone. Where this cannot be decided the file is left and
// waited for, since deleting a live run's semaphore would let two programs work at once.
TEST_F(SemaphoresTest, StaleSemaphoreOfTheProgramsOwnNamesIsRemovedAndNotWaitedFor) {
  const platform::ProcessIdentity self = platform::OwnIdentity();
  // A host-name id (a host without a machine id) may be another machine's
  // of the same name: another boot does not make its semaphores stale.
  const bool bootTells = platform::OwnMachineIdSource() != platform::MachineIdSource::kHostName;
  platform::ProcessIdentity otherBoot = self;
  otherBoot.bootId = std::string(32, 'b');
  platform::ProcessIdentity reusedPid = self;  // this pid, started at another time
  // The pid exists, being this process, but its start time differs. The writer is therefore gone
  // and its number was given out again, which a check of the pid alone would miss.
  reusedPid.startTicks += 1;
  platform::ProcessIdentity otherNamespace = reusedPid;
  // A pid from another namespace cannot be looked up here. This identity also has the wrong start
  // time, so it would be removed if the namespace were not compared first.
  otherNamespace.pidNamespace += 1;
  platform::ProcessIdentity otherMachine = otherBoot;
  // It also has another boot id, but boots of two machines cannot be compared, so the difference
  // proves nothing and the file has to stay.
  otherMachine.machineId = std::string(32, 'a');
  const auto line = [](const platform::ProcessIdentity& identity) {
    return platform::IdentityText(identity) + "\r\n";
  };
  // The line of a run from before identities named the PID namespace.
  const std::string olderLine = "machine=" + reusedPid.machineId + " boot=" + reusedPid.bootId +
                                " pid=" + std::to_string(reusedPid.pid) +
                                " start=" + std::to_string(reusedPid.startTicks) + "\r\n";
  // Content without a line end is still read as an identity, but text before the identity
  // disqualifies it. FDRENUM.1 is left alone even with a dead writer's line, because the program
  // does not raise that name itself.
  const struct {
    const char* name;
    const char* file;
    std::string content;
    bool stale;
  } cases[] = {
      {"own scan name of another task, another boot", "FDSCAN.7", line(otherBoot), bootTells},
      {"no-scan, a process that no longer runs", "fdnoscan.now", line(reusedPid), true},
      {"scan without a task, written without a line end", "FDSCAN.0",
       platform::IdentityText(reusedPid), true},
      {"an older line without the namespace", "FDSCAN.4", olderLine, true},
      {"a process of another namespace", "FDSCAN.5", line(otherNamespace), false},
      {"a process that still runs", "FDSCAN.3", line(self), false},
      {"another machine's", "FDNOSCAN.NOW", line(otherMachine), false},
      {"no identity: the mailer's", "FDSCAN.1", "", false},
      {"other content", "FDNOSCAN.NOW", "busy\r\n", false},
      {"an identity after other text", "FDSCAN.2", "x" + line(otherBoot), false},
      {"not one of the program's own names", "FDRENUM.1", line(otherBoot), false},
  };
  for (const auto& c : cases) {
    mailer::ResetSemaphores();
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    tree_.WriteFile(std::string("sema/") + c.file, c.content);
    const size_t logStart = Log().size();
    const uint64_t start = platform::DelayedMilliseconds();

    // The read-only look names what the wait would wait for, and removes nothing.
    EXPECT_EQ(mailer::MailerSemaphoreSetNow(),
              c.stale ? "" : "C:\\SEMA\\" + DosUpperForTest(c.file)) << c.name;
    // Looking must not change anything: the stale file is still present and the log has not grown.
    // Removal and its notice belong to WaitForMailer, called next.
    EXPECT_EQ(Entries("sema"), std::set<std::string>{c.file}) << c.name;
    EXPECT_EQ(Log().size(), logStart) << c.name;

    const bool timedOut = mailer::WaitForMailer();

    const auto removed =
        LogLinesWith(support::LanguageString(support::kLangStaleSemaphore), logStart);
    if (c.stale) {
      EXPECT_FALSE(timedOut) << c.name;
      EXPECT_EQ(platform::DelayedMilliseconds(), start) << c.name << ": no wait";
      EXPECT_TRUE(Entries("sema").empty()) << c.name;
      ASSERT_EQ(removed.size(), 1u) << c.name << "\n" << Log();
      EXPECT_EQ(removed[0][0], '?') << c.name;
      const std::string tail = support::LanguageString(support::kLangStaleSemaphore) +
                               " \"C:\\SEMA\\" + DosUpperForTest(c.file) + "\"";
      // The end of the line is compared, since the log puts a mark and possibly more in front of
      // the message.
      EXPECT_EQ(removed[0].substr(removed[0].size() - tail.size()), tail) << c.name;
      EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerBusy), logStart).empty())
          << c.name;
    } else {
      EXPECT_TRUE(timedOut) << c.name;
      EXPECT_EQ(platform::DelayedMilliseconds() - start, kFullWaitMs) << c.name;
      EXPECT_EQ(tree_.ReadFile(std::string("sema/") + c.file), c.content) << c.name;
      EXPECT_TRUE(removed.empty()) << c.name;
    }
  }
}

TEST_F(SemaphoresTest, SemaphoreWhoseWriterDiesDuringTheWaitIsRemovedThen) {
  // Another run's semaphore, of a process that runs until the wait began.
  platform::UseHostClock();
  const pid_t writer = fork();
  if (writer == 0) {
    // The child does nothing until it is killed. Should pause return, _exit ends it without
    // running the test program's exit handlers or going on with the tests.
    pause();
    _exit(0);
  }
  ASSERT_GT(writer, 0);
  std::ifstream stat("/proc/" + std::to_string(writer) + "/stat");
  std::string statLine;
  std::getline(stat, statLine);
  // The second field of the stat line is the process name in parentheses and may itself hold
  // spaces or parentheses. Searching for the last closing one and skipping it and the blank makes
  // the stream begin at field 3.
  std::istringstream fields(statLine.substr(statLine.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;  // field 22: the start time
  // Machine, boot and namespace are this process's own, so the program is able to look up the
  // writer and must judge it by pid and start time.
  platform::ProcessIdentity identity = platform::OwnIdentity();
  identity.pid = writer;
  identity.startTicks = std::stoull(field);
  tree_.WriteFile("sema/FDSCAN.9", platform::IdentityText(identity) + "\r\n");
  // Polls come at about 0, 490 and 980 ms. Death at 700 ms leaves the writer alive for the first
  // two and gone for the third, hence the minimum of 980 ms of delay below.
  std::thread ending([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(writer, SIGKILL);
    // Until it is reaped, a killed child remains as a zombie with its pid and start time in /proc
    // and could still pass for running.
    waitpid(writer, nullptr, 0);
  });
  const uint64_t start = platform::DelayedMilliseconds();
  const bool timedOut = mailer::WaitForMailer();
  // The thread is joined before the checks, as destroying a joinable std::thread ends the whole
  // process.
  ending.join();

  EXPECT_FALSE(timedOut);
  EXPECT_GE(platform::DelayedMilliseconds() - start, 2u * 490) << "it was waited for at first";
  EXPECT_EQ(LogLinesWith(support::LanguageString(support::kLangMailerBusy)).size(), 1u) << Log();
  // One line of each kind is expected: busy when the wait began, stale when the file was removed,
  // done when the wait ended well.
  EXPECT_EQ(LogLinesWith(support::LanguageString(support::kLangStaleSemaphore)).size(), 1u)
      << Log();
  EXPECT_EQ(LogLinesWith(support::LanguageString(support::kLangMailerDone)).size(), 1u) << Log();
  EXPECT_TRUE(Entries("sema").empty());
}

TEST_F(SemaphoresTest, OtherFilesDoNotMakeTheMailerBusy) {
  // These are near misses: another prefix, a longer name, a letter in front, and FDNOSCAN with an
  // extension other than NOW, although FDSCAN and FDRENUM count with differing extensions. The
  // rescan file is a request to the mailer and no sign of work.
  const char* const names[] = {"FMSCAN.1",   "IMNOSCAN.NOW", "IMSCAN.0",   "FDNOSCAN.OLD",
                               "FDRESCAN.NOW", "FDSCANX.1",   "FDRENUMS.1", "XFDSCAN.1"};
  for (const char* name : names) tree_.WriteFile(std::string("sema/") + name, "");
  const uint64_t start = platform::DelayedMilliseconds();
  EXPECT_FALSE(mailer::WaitForMailer());
  EXPECT_EQ(platform::DelayedMilliseconds(), start);
  EXPECT_FALSE(mailer::MailerWaitTimedOut);
  EXPECT_EQ(Log(), "") << "an idle mailer is neither shown nor logged";
  EXPECT_FALSE(ScreenShows(support::LanguageString(support::kLangMailerBusy)));
}

TEST_F(SemaphoresTest, SemaphoreThatGoesAwayDuringTheWait) {
  // The host clock here: the semaphore is removed by a second thread after a
  // real pause, between the first and the second poll, as a mailer would.
  platform::UseHostClock();
  // The empty file carries no identity, so it cannot be judged stale; its disappearance is the one
  // thing that ends this wait early.
  tree_.WriteFile("sema/FDSCAN.1", "");
  const std::string path = tree_.Host("sema/FDSCAN.1");
  const uint64_t start = platform::DelayedMilliseconds();
  // The local thread is named like the namespace. Calls such as mailer::WaitForMailer still work,
  // because lookup before the double colon ignores variables.
  std::thread mailer([path] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    fs::remove(path);
  });
  const bool timedOut = mailer::WaitForMailer();
  mailer.join();

  EXPECT_FALSE(timedOut);
  EXPECT_FALSE(mailer::MailerWaitTimedOut);
  const uint64_t waited = platform::DelayedMilliseconds() - start;
  EXPECT_GE(waited, 2u * 490) << "the semaphore was seen at the first poll";
  // The upper bound shows that the wait ended at the poll after the removal and did not run on to
  // the time-out.
  EXPECT_LT(waited, kFullWaitMs);
  const auto waiting = LogLinesWith(support::LanguageString(support::kLangMailerBusy));
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0][0], '?');
  const auto done = LogLinesWith(support::LanguageString(support::kLangMailerDone));
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0][0], '!');
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerStillBusy)).empty());
  EXPECT_TRUE(ScreenShows(support::LanguageString(support::kLangMailerDone)));

  // The run goes on: the program's own semaphores follow the wait.
  mailer::RaiseSemaphores();
  EXPECT_EQ(Entries("sema"), (std::set<std::string>{"fdscan.0", "fdnoscan.now"}));
}

TEST_F(SemaphoresTest, MissingSemaphoreDirectoryIsReportedOnceAndTheRunGoesOn) {
  support::settings.semaphoreDir = "C:\\NOSUCH\\";
  const std::set<std::string> before = AllPaths();
  const uint64_t start = platform::DelayedMilliseconds();

  RunSemaphoreSteps();

  EXPECT_EQ(platform::DelayedMilliseconds(), start) << "no wait without the directory";
  EXPECT_FALSE(mailer::MailerWaitTimedOut);
  // The flag is set although no file could be created. It means that the run passed the raising
  // step, so the rescan request is still tried at the end.
  EXPECT_TRUE(mailer::SemaphoresRaised);
  EXPECT_EQ(AllPaths(), before);
  // Four files failed (scan, no-scan, two rescan); one report tells it.
  const auto reports = LogLinesWith(support::LanguageString(support::kLangSemaphoreFailure));
  ASSERT_EQ(reports.size(), 1u) << Log();
  EXPECT_EQ(reports[0][0], '!');
  const std::string expectedTail =
      support::LanguageString(support::kLangSemaphoreFailure) + " \"C:\\NOSUCH\\FDSCAN.0\"";
  // The report names the scan semaphore because it is the first file tried; the three later
  // failures stay silent.
  EXPECT_EQ(reports[0].substr(reports[0].size() - expectedTail.size()), expectedTail);
  EXPECT_TRUE(ScreenShows(support::LanguageString(support::kLangSemaphoreFailure)));
}

TEST_F(SemaphoresTest, UndeletableAndUncreatableSemaphoresAreReportedOnce) {
  mailer::RaiseSemaphores();
  // The scan semaphore's removal fails at its try and its retry; a
  // directory in place of a rescan file cannot be created.
  platform::PlannedSemaphoreIoFault().removalFailures = 2;
  tree_.MakeDir("sema/fdrescan.now");

  mailer::LowerSemaphores();
  mailer::RequestRescan();

  EXPECT_EQ(Entries("sema"), (std::set<std::string>{"fdscan.0", "fdrescan.now", "fmrescan.now"}))
      << "the no-scan semaphore is still lowered and the second rescan file made";
  const auto reports = LogLinesWith(support::LanguageString(support::kLangSemaphoreFailure));
  ASSERT_EQ(reports.size(), 1u) << Log();
  EXPECT_EQ(reports[0][0], '!');
  // The single report names the removal that failed first. The failed creation of fdrescan.now
  // afterwards adds no second line.
  EXPECT_NE(reports[0].find("\"C:\\SEMA\\FDSCAN.0\""), std::string::npos) << reports[0];
}

TEST_F(SemaphoresTest, LoweringLeavesWhatReplacedTheRunsOwnSemaphore) {
  for (const ReplacementCase& c : kReplacements) {
    mailer::ResetSemaphores();
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    mailer::RaiseSemaphores();
    ASSERT_TRUE(mailer::SemaphoresRaised) << c.name;
    // The no-scan semaphore is replaced and the scan one left as raised, so a single call has to
    // tell its own file from another's.
    Replace(tree_, "sema/fdnoscan.now", c.replacement);
    const size_t logStart = Log().size();

    mailer::LowerSemaphores();

    EXPECT_TRUE(StillThere(tree_, "sema/fdnoscan.now", c.replacement)) << c.name;
    EXPECT_FALSE(tree_.Exists("sema/fdscan.0")) << c.name << ": its own is still lowered";
    EXPECT_EQ(Entries("sema"), std::set<std::string>{"fdnoscan.now"}) << c.name;
    EXPECT_EQ(Log().size(), logStart) << c.name << ": another's file is no failure\n" << Log();
  }
}

TEST_F(SemaphoresTest, RemovalThatFailsOnceIsRetried) {
  mailer::RaiseSemaphores();
  // The first try fails and the retry succeeds, so the file goes and nothing is reported.
  platform::PlannedSemaphoreIoFault().removalFailures = 1;
  mailer::LowerSemaphores();
  EXPECT_TRUE(Entries("sema").empty());
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangSemaphoreFailure)).empty())
      << Log();

  // A stale semaphore whose removal fails twice is reported and waited for.
  mailer::ResetSemaphores();
  // This pid started at another time: a writer gone, whatever the machine id.
  platform::ProcessIdentity goneWriter = platform::OwnIdentity();
  goneWriter.startTicks += 1;
  tree_.WriteFile("sema/FDSCAN.7", platform::IdentityText(goneWriter) + "\r\n");
  // Both tries of the first poll fail, so the semaphore is reported and counts as busy. After one
  // pause of 490 ms the second poll removes it and the wait ends without a time-out, which gives
  // one failure line and one stale line.
  platform::PlannedSemaphoreIoFault().removalFailures = 2;
  const size_t logStart = Log().size();
  const uint64_t start = platform::DelayedMilliseconds();
  EXPECT_FALSE(mailer::WaitForMailer()) << "the next poll's removal succeeds";
  EXPECT_EQ(platform::DelayedMilliseconds() - start, 490u);
  const auto reports =
      LogLinesWith(support::LanguageString(support::kLangSemaphoreFailure), logStart);
  ASSERT_EQ(reports.size(), 1u) << Log();
  EXPECT_EQ(reports[0][0], '!');
  EXPECT_NE(reports[0].find("\"C:\\SEMA\\FDSCAN.7\""), std::string::npos) << reports[0];
  EXPECT_EQ(LogLinesWith(support::LanguageString(support::kLangStaleSemaphore), logStart).size(),
            1u)
      << Log();
  EXPECT_TRUE(Entries("sema").empty());
}

TEST_F(SemaphoresTest, EntrySwappedInJustBeforeTheRemovalGetsItsNameBack) {
  // The removal has checked the file and is about to move it off its name
  // when the mailer puts its own in place: the move catches the mailer's,
  // the check after it tells, and the mailer's goes back under the name.
  // This pid started at another time: a writer gone, whatever the machine id.
  platform::ProcessIdentity goneWriter = platform::OwnIdentity();
  goneWriter.startTicks += 1;
  const struct {
    const char* name;
    bool stale;  // the file meant is a stale one the wait removes, else the run's own
  } cases[] = {{"the run's own, lowered", false}, {"a stale one, removed in the wait", true}};
  for (const auto& c : cases) {
    mailer::ResetSemaphores();
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    tree_.WriteFile("mailer.sem", "mailer");
    // The planned entry is put under the semaphore's name after the first check and before the
    // move. It is set up for each case anew, together with the file it names.
    platform::PlannedSemaphoreIoFault().plantBeforeMove = tree_.Host("mailer.sem");
    if (c.stale) {
      tree_.WriteFile("sema/fdscan.0", platform::IdentityText(goneWriter) + "\r\n");
      // Once put back, the file holds the text mailer, which is no identity. The remaining polls
      // therefore find a busy mailer and the wait times out.
      EXPECT_TRUE(mailer::WaitForMailer()) << c.name << ": the mailer's semaphore is waited for";
    } else {
      // The scan semaphore is removed first; the no-scan one goes as usual.
      TaskVariable::Set("5");
      mailer::RaiseSemaphores();
      mailer::LowerSemaphores();
    }
    // TASK is set to 5 in the first case, so that run's scan file is fdscan.5. The second case
    // wrote fdscan.0 itself, and the wait matches scan names whatever the task.
    const std::string kept = c.stale ? "fdscan.0" : "fdscan.5";
    // One entry in the listing also shows that the temporary name used by the move is gone.
    EXPECT_EQ(Entries("sema"), std::set<std::string>{kept}) << c.name << ": nothing left behind";
    EXPECT_EQ(tree_.ReadFile("sema/" + kept), "mailer") << c.name;
    EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangStaleSemaphore)).empty())
        << c.name;
  }
}

TEST_F(SemaphoresTest, WithoutRenameTheCheckedFileIsUnlinkedAndOthersAreLeft) {
  // With renaming planned as unavailable, removal cannot move the file aside and check it again.
  // It has to rely on the check before unlinking, which must still recognise the replaced no-scan
  // file as another's.
  platform::PlannedSemaphoreIoFault().renameLacked = true;
  mailer::RaiseSemaphores();
  Replace(tree_, "sema/fdnoscan.now", Replacement::kNewFile);
  mailer::LowerSemaphores();
  EXPECT_EQ(Entries("sema"), std::set<std::string>{"fdnoscan.now"});
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangSemaphoreFailure)).empty())
      << Log();
}

TEST_F(SemaphoresTest, StaleIdentityBehindALinkIsNoStaleSemaphore) {
  // This pid started at another time: a writer gone, whatever the machine id.
  platform::ProcessIdentity goneWriter = platform::OwnIdentity();
  goneWriter.startTicks += 1;
  tree_.WriteFile("gone.txt", platform::IdentityText(goneWriter) + "\r\n");
  // Reading through the link would give the identity of a dead writer, and the entry would look
  // stale. The check has to look at the entry itself before it trusts the content.
  fs::create_symlink(tree_.Host("gone.txt"), tree_.Host("sema/FDSCAN.7"));

  EXPECT_TRUE(mailer::WaitForMailer())
      << "only a plain file can be a semaphore of the program's own";
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tree_.Host("sema/FDSCAN.7"))));
  EXPECT_TRUE(tree_.Exists("gone.txt"));
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangStaleSemaphore)).empty()) << Log();
}

TEST_F(SemaphoresTest, StuckSemaphoreIsNamedWithItsAgeWhenTheWaitGivesUp) {
  const struct {
    const char* name;
    int64_t age;          // seconds before the virtual clock's start
    bool localTimes;      // the file system stores local times (vfat)
    // The age is taken at the give-up: 3580 s at the start plus 29.89 s of waiting is just over an
    // hour and gives 1 h, while 1800 s stays below. Stamps in local time may be off by the zone,
    // up to 14 hours, so two hours prove nothing there but sixteen do.
    const char* stuckAs;  // the age the stuck line gives; nullptr: no stuck line
  } cases[] = {
      {"two hours", 2 * 3600, false, "2 h"},
      {"just over an hour at the give-up", 3600 - 20, false, "1 h"},
      {"half an hour", 1800, false, nullptr},
      {"a stamp in the future", -3600, false, nullptr},
      {"three days", 3 * 86400 + 60, false, "3 d"},
      {"vfat, two hours: maybe the time zone", 2 * 3600, true, nullptr},
      {"vfat, sixteen hours", 16 * 3600, true, "16 h"},
  };
  for (const auto& c : cases) {
    mailer::ResetSemaphores();
    // The plan is assigned in every case, false included, because the value of the previous case
    // would otherwise stay in force.
    platform::PlannedSemaphoreIoFault().localTimes = c.localTimes;
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    tree_.WriteFile("sema/FDNOSCAN.NOW", "");
    // The stamp is set relative to the virtual clock, after the write has given the file the
    // host's present time.
    Stamp(tree_, "sema/FDNOSCAN.NOW", kVirtualNow - c.age);
    // A young one beside it does not hide the stuck one.
    tree_.WriteFile("sema/FDSCAN.1", "");
    Stamp(tree_, "sema/FDSCAN.1", kVirtualNow - 60);
    const size_t logStart = Log().size();

    EXPECT_TRUE(mailer::WaitForMailer()) << c.name;

    const auto stuck =
        LogLinesWith(support::LanguageString(support::kLangSemaphoreStuck), logStart);
    if (c.stuckAs == nullptr) {
      EXPECT_TRUE(stuck.empty()) << c.name << "\n" << Log();
    } else {
      ASSERT_EQ(stuck.size(), 1u) << c.name << "\n" << Log();
      EXPECT_EQ(stuck[0][0], '!') << c.name;
      const std::string tail = support::LanguageString(support::kLangSemaphoreStuck) + " (" +
                               c.stuckAs + ") \"C:\\SEMA\\FDNOSCAN.NOW\"";
      // The min keeps the subtraction from wrapping when the line is shorter than the expected
      // tail; the comparison then fails with both texts shown instead of substr throwing.
      EXPECT_EQ(stuck[0].substr(stuck[0].size() - std::min(tail.size(), stuck[0].size())), tail)
          << c.name;
      EXPECT_TRUE(ScreenShows(support::LanguageString(support::kLangSemaphoreStuck))) << c.name;
    }
    // The usual give-up line appears in every case; the stuck line comes in addition to it and
    // does not replace it.
    EXPECT_EQ(LogLinesWith(support::LanguageString(support::kLangMailerStillBusy), logStart).size(),
              1u)
        << c.name;
  }
}

// Another run's hold on a folder: its own open description of the folder,
// locked, until Release (flock locks of two descriptions exclude each other
// even within one process).
class OtherRunsLock {
 public:
  // Opening the folder anew creates a separate open file description, and flock ties the lock to
  // that. A duplicated descriptor would share the lock and exclude nobody.
  explicit OtherRunsLock(const std::string& hostDir)
      : fd_(open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // LOCK_NB makes a folder that is already locked show up as a failed check instead of a test
    // that hangs.
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherRunsLock() { Release(); }
  void Release() {
    // Closing the sole descriptor of this description gives up the lock. Setting it to -1 lets the
    // destructor call Release again after an early one without closing a number that may since
    // belong to another file.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class NetmailFolderLockTest : public SemaphoresTest {
 protected:
  void SetUp() override {
    // The base goes first, since it replaces the settings as a whole and would wipe out a netmail
    // folder set before it.
    SemaphoresTest::SetUp();
    tree_.MakeDir("netmail");
    support::settings.netmailDir = "C:\\NETMAIL\\";
  }
  void TearDown() override {
    // The lock failures are in a different plan from the semaphore failures, which the base
    // restores, so this one has to be cleared here.
    platform::PlannedIoFault() = platform::PlannedFault();
    mailer::ResetSemaphores();
    SemaphoresTest::TearDown();
  }
};

TEST_F(NetmailFolderLockTest, FolderHeldThroughEveryPollEndsLikeABusyMailer) {
  // The lock lasts until the end of the test, so no poll succeeds in taking the folder and the
  // full time passes.
  OtherRunsLock other(tree_.Host("netmail"));
  // The other run's own semaphores: while it holds the folder they are its,
  // not a busy mailer's, and are not waited for as such.
  tree_.WriteFile("sema/fdscan.0", "");
  tree_.WriteFile("sema/fdnoscan.now", "");
  const uint64_t start = platform::DelayedMilliseconds();

  RunSemaphoreSteps();

  // Giving up on another run sets the same flag as giving up on a mailer, so the later steps need
  // no separate test; the messages alone tell the two apart.
  EXPECT_TRUE(mailer::MailerWaitTimedOut);
  EXPECT_EQ(platform::DelayedMilliseconds() - start, kFullWaitMs);
  EXPECT_FALSE(mailer::SemaphoresRaised);
  EXPECT_EQ(Entries("sema"), (std::set<std::string>{"fdscan.0", "fdnoscan.now"}));
  const auto waiting = LogLinesWith(support::LanguageString(support::kLangOtherRunWorking));
  ASSERT_EQ(waiting.size(), 1u) << Log();
  EXPECT_EQ(waiting[0][0], '?');
  // The give-up says that the other run still works, not that the mailer is busy.
  const auto gaveUp = LogLinesWith(support::LanguageString(support::kLangOtherRunStillWorking));
  ASSERT_EQ(gaveUp.size(), 1u) << Log();
  EXPECT_EQ(gaveUp[0][0], '!');
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerStillBusy)).empty())
      << Log();
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerBusy)).empty()) << Log();
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerDone)).empty()) << Log();
  EXPECT_TRUE(ScreenShows(support::LanguageString(support::kLangOtherRunWorking)));
  EXPECT_TRUE(ScreenShows(support::LanguageString(support::kLangOtherRunStillWorking)));
}

TEST_F(NetmailFolderLockTest, FolderGivenUpDuringTheWaitIsTakenOver) {
  platform::UseHostClock();
  auto other = std::make_unique<OtherRunsLock>(tree_.Host("netmail"));
  const uint64_t start = platform::DelayedMilliseconds();
  std::thread firstRun([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The release at 700 ms falls after the polls at 0 and 490 ms, so the folder is taken at about
    // 980 ms. The main thread does not touch the lock object until the join.
    other->Release();
  });
  const bool timedOut = mailer::WaitForMailer();
  firstRun.join();

  EXPECT_FALSE(timedOut);
  EXPECT_GE(platform::DelayedMilliseconds() - start, 2u * 490);
  ASSERT_EQ(LogLinesWith(support::LanguageString(support::kLangOtherRunWorking)).size(), 1u)
      << Log();
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerStillBusy)).empty())
      << Log();
  EXPECT_TRUE(LogLinesWith(support::LanguageString(support::kLangMailerDone)).empty())
      << "no mailer was waited for";

  // The folder is this run's now: a third run waits.
  int fd = open(tree_.Host("netmail").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  // EWOULDBLOCK means that someone holds the lock; another error would mean that locking failed
  // for a different reason and would prove nothing about ownership.
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(fd);
}

TEST_F(NetmailFolderLockTest, FileSystemWithoutLocksIsWorkedInUnlockedAndSaysSoOnce) {
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"no locks (NFS without a lock daemon)", ENOLCK},
      {"not supported", EOPNOTSUPP},
      {"refused for the file system", EINVAL},
  };
  for (const auto& c : cases) {
    mailer::ResetSemaphores();
    // The log is reset, its file removed and opened again in that order, so each case starts with
    // an empty log and may count lines from the beginning.
    support::ResetActivityLog();
    fs::remove(tree_.Host("run.log"));
    support::OpenLog(support::settings.logFile);
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    platform::PlannedIoFault().lockError = c.error;
    const uint64_t start = platform::DelayedMilliseconds();

    EXPECT_FALSE(mailer::WaitForMailer()) << c.name;
    mailer::RaiseSemaphores();

    EXPECT_EQ(platform::DelayedMilliseconds(), start) << c.name << ": nothing to wait for";
    EXPECT_TRUE(mailer::SemaphoresRaised) << c.name;
    EXPECT_EQ(Entries("sema"), (std::set<std::string>{"fdscan.0", "fdnoscan.now"})) << c.name;
    const auto told = LogLinesWith(support::LanguageString(support::kLangFolderUnlocked));
    ASSERT_EQ(told.size(), 1u) << c.name << "\n" << Log();
    EXPECT_EQ(told[0][0], '?') << c.name;
    const std::string tail =
        support::LanguageString(support::kLangFolderUnlocked) + " \"C:\\NETMAIL\\\"";
    EXPECT_EQ(told[0].substr(told[0].size() - tail.size()), tail) << c.name;
  }

  // Told once, not at every poll of a wait for the mailer.
  mailer::ResetSemaphores();
  // The lock error of the last case is still planned, so this wait also works without a lock. It
  // polls until the time-out, yet the notice appears once.
  tree_.WriteFile("sema/FDRENUM.1", "");
  const size_t logStart = Log().size();
  EXPECT_TRUE(mailer::WaitForMailer());
  EXPECT_EQ(LogLinesWith(support::LanguageString(support::kLangFolderUnlocked), logStart).size(),
            1u)
      << Log();
}

TEST_F(NetmailFolderLockTest, SemaphoreThatAppearsAfterTheLastPollIsNeitherEmptiedNorTaken) {
  // The mailer raises its no-scan semaphore between the wait and the
  // program's own: the create finds it, takes back what it made and waits
  // on. A pipe of that name, which no poll sees, still ends in the time-out.
  const struct {
    const char* name;
    bool pipe;
  } cases[] = {
      {"the mailer's semaphore", false},
      {"a pipe the polls cannot see", true},
  };
  for (const auto& c : cases) {
    mailer::ResetSemaphores();
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    // The wait has to succeed first, so that RaiseSemaphores believes the mailer idle when it
    // meets the new file.
    ASSERT_FALSE(mailer::WaitForMailer()) << c.name;
    if (c.pipe) {
      ASSERT_EQ(mkfifo(tree_.Host("sema/FDNOSCAN.NOW").c_str(), 0666), 0);
    } else {
      tree_.WriteFile("sema/FDNOSCAN.NOW", "mailer");
    }
    const uint64_t start = platform::DelayedMilliseconds();

    // The scan semaphore is made first, then the no-scan name turns out to be taken. The program
    // withdraws fdscan.0 and waits inside this call, where the whole 29890 ms pass, and ends with
    // nothing raised.
    mailer::RaiseSemaphores();
    mailer::LowerSemaphores();
    mailer::RequestRescan();

    EXPECT_TRUE(mailer::MailerWaitTimedOut) << c.name;
    EXPECT_FALSE(mailer::SemaphoresRaised) << c.name;
    EXPECT_EQ(platform::DelayedMilliseconds() - start, kFullWaitMs) << c.name;
    // The mailer's file is in capitals and the program's would be in lower case, so a match has to
    // ignore case; otherwise both would stand side by side on the host.
    EXPECT_EQ(Entries("sema"), (std::set<std::string>{"FDNOSCAN.NOW"})) << c.name;
    // The pipe is not read, as opening it without a writer would block the test.
    if (!c.pipe) {
      EXPECT_EQ(tree_.ReadFile("sema/FDNOSCAN.NOW"), "mailer") << c.name;
    }
  }
}

using SemaphoresDeathTest = SemaphoresTest;

TEST_F(SemaphoresDeathTest, FatalStopRemovesRaisedSemaphores) {
  // The fast style forks without starting the program again, so the child inherits the raised
  // state and works on this same tree. The other style would rerun the test from its beginning in
  // a new process.
  GTEST_FLAG_SET(death_test_style, "fast");
  tree_.WriteFile("sema/FDRESCAN.NOW", "");  // the mailer's own, not to be touched
  mailer::RaiseSemaphores();
  ASSERT_EQ(Entries("sema"), (std::set<std::string>{"FDRESCAN.NOW", "fdscan.0", "fdnoscan.now"}));
  // The fatal stop runs in the forked child, but the files are shared, so the parent can look at
  // what was removed.
  EXPECT_EXIT(platform::RunTimeError(101), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(Entries("sema"), (std::set<std::string>{"FDRESCAN.NOW"}));
}

TEST_F(SemaphoresDeathTest, SignalRemovesRaisedSemaphores) {
  GTEST_FLAG_SET(death_test_style, "fast");
  TaskVariable::Set("12");
  mailer::RaiseSemaphores();
  ASSERT_EQ(Entries("sema"), (std::set<std::string>{"fdscan.12", "fdnoscan.now"}));
  // The handlers are installed inside the child and leave the test process as it was. The exit
  // code is 128 plus the signal number, 143 for SIGTERM with its number 15.
  EXPECT_EXIT(
      {
        platform::InstallSignalHandlers();
        std::raise(SIGTERM);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_TRUE(Entries("sema").empty());
}

TEST_F(SemaphoresDeathTest, FatalStopLeavesWhatReplacedTheRunsOwnSemaphore) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const ReplacementCase& c : kReplacements) {
    mailer::ResetSemaphores();
    fs::remove_all(tree_.Host("sema"));
    tree_.MakeDir("sema");
    mailer::RaiseSemaphores();
    // This time the scan semaphore is replaced, the one removed first, and the no-scan one must
    // still go although the file before it was left alone.
    Replace(tree_, "sema/fdscan.0", c.replacement);
    EXPECT_EXIT(platform::RunTimeError(101), ::testing::ExitedWithCode(101), "") << c.name;
    EXPECT_TRUE(StillThere(tree_, "sema/fdscan.0", c.replacement)) << c.name;
    EXPECT_EQ(Entries("sema"), std::set<std::string>{"fdscan.0"}) << c.name;
  }
}

TEST_F(SemaphoresDeathTest, FatalStopRetriesARemovalAndReportsOneThatFailsTwice) {
  GTEST_FLAG_SET(death_test_style, "fast");
  mailer::RaiseSemaphores();
  // The child gets a copy of this plan by fork and uses it up there; the parent's copy stays at 1
  // until it is set again below.
  platform::PlannedSemaphoreIoFault().removalFailures = 1;
  EXPECT_EXIT(platform::RunTimeError(101), ::testing::ExitedWithCode(101), "");
  EXPECT_TRUE(Entries("sema").empty());

  // The files are gone, but the parent still believes them raised because the child did the
  // removing. The reset clears that before the second round.
  mailer::ResetSemaphores();
  mailer::RaiseSemaphores();
  platform::PlannedSemaphoreIoFault().removalFailures = 2;
  // The failure goes to standard error with the host path, where the death test can match it. The
  // pattern stays within one line and allows for the tree's changing location.
  EXPECT_EXIT(platform::RunTimeError(101), ::testing::ExitedWithCode(101),
              "Semaphore not removed: [^\n]*/sema/fdscan\\.0\n");
  EXPECT_EQ(Entries("sema"), std::set<std::string>{"fdscan.0"});
}

TEST_F(SemaphoresDeathTest, FatalStopAfterTheEndLeavesTheRescanRequest) {
  GTEST_FLAG_SET(death_test_style, "fast");
  mailer::RaiseSemaphores();
  // Lowering ends the program's claim on these names, so the fatal stop has nothing left to
  // remove, and the rescan files are not on its list although they carry the program's own
  // identity.
  mailer::LowerSemaphores();
  mailer::RequestRescan();
  // A mailer semaphore made after lowering under a name the program used
  // earlier is the mailer's: the fatal stop must not delete it.
  tree_.WriteFile("sema/fdnoscan.now", "");
  EXPECT_EXIT(platform::RunTimeError(101), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(Entries("sema"),
            (std::set<std::string>{"fdnoscan.now", "fdrescan.now", "fmrescan.now"}));
}

}  // namespace
