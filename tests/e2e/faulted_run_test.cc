// Whole runs of the built program killed with SIGKILL in the middle of
// writing its messages, runs on file systems that lack the ways of placing
// a file whole, and a run whose files are removed while it writes, all made
// with strace's fault injection: no message is ever broken, the next run
// attaches each file exactly once, and a removed file is not attached.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace fs = std::filesystem;

namespace {

// The sanitizer build's leak check cannot run under ptrace; a traced run
// leaves it off (the untraced runs of the suite keep it).
constexpr const char* kNoLeakCheckUnderTrace = "ASAN_OPTIONS=detect_leaks=0";

constexpr int kFiles = 12;
constexpr size_t kHeaderSize = 190;
constexpr size_t kSubjectOffset = 72;

bool StraceWorks() {
  static const bool works =
      RunProcess({"strace", "-qq", "-o", "/dev/null", "true"}, "/", {}).exitCode == 0;
  return works;
}

class FaultedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
    tree_.UseLanguageFile();
    tree_.MakeDir("netmail");
    for (int i = 0; i < kFiles; ++i) tree_.WriteFile("files/F" + std::to_string(i) + ".TXT", "x");
    tree_.WriteFile("NETATTCH.CFG", "NETMAIL C:\\NETMAIL\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n");
  }

  std::vector<std::string> Env() const { return {"NETATTACH_DRIVES=C=" + tree_.Host()}; }

  ProcessResult Run() const { return RunProcess({BuiltProgram("netattach")}, tree_.Host(), Env()); }

  // The program under strace with `options`; the trace goes to trace.txt.
  ProcessResult RunTraced(const std::vector<std::string>& options) const {
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", tree_.Host("trace.txt")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(BuiltProgram("netattach"));
    std::vector<std::string> env = Env();
    env.push_back(kNoLeakCheckUnderTrace);
    return RunProcess(argv, tree_.Host(), env);
  }

  // Every entry of the netmail folder by host name, with its bytes.
  std::map<std::string, std::string> NetmailEntries() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(tree_.Host("netmail"))) {
      const std::string name = entry.path().filename().string();
      entries[name] = tree_.ReadFile("netmail/" + name);
    }
    return entries;
  }

  // Checks that every message is whole and attaches one of the files, and
  // returns how many messages attach each file. Besides messages the folder
  // may hold only the hidden temporary files of a killed run, and only when
  // `temporariesAllowed`. `context` names the case.
  std::map<std::string, int> CheckWholeMessages(const std::string& context,
                                                bool temporariesAllowed) const {
    std::map<std::string, int> attached;
    for (const auto& [name, bytes] : NetmailEntries()) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") {
        const bool temporary = name.rfind(".netattach-", 0) == 0;
        if (!(temporary && temporariesAllowed)) {
          ADD_FAILURE() << context << ": " << name << " is left in the netmail folder";
        }
        continue;
      }
      if (bytes.size() <= kHeaderSize || bytes.back() != '\r') {
        ADD_FAILURE() << context << ": " << name << " is broken (" << bytes.size() << " bytes)";
        continue;
      }
      const std::string subject = bytes.substr(kSubjectOffset, bytes.find('\0', kSubjectOffset) -
                                                                   kSubjectOffset);
      ++attached[subject];
    }
    return attached;
  }

  // Checks that the messages attach each file exactly once.
  void CheckEachFileOnce(const std::string& context) const {
    std::map<std::string, int> attached = CheckWholeMessages(context, false);
    for (int i = 0; i < kFiles; ++i) {
      const std::string subject = "C:\\FILES\\F" + std::to_string(i) + ".TXT";
      EXPECT_EQ(attached[subject], 1) << context << ": " << subject;
      attached.erase(subject);
    }
    EXPECT_TRUE(attached.empty()) << context << ": " << attached.begin()->first;
  }

  std::string Trace() const { return tree_.ReadFile("trace.txt"); }

  TempTree tree_;
};

// strace options that make the file system lack the ways of placing a file
// before each step: the unnamed file's link, the temporary name's link, the
// rename that never replaces.
const std::vector<std::string> kStep1;
const std::vector<std::string> kStep2 = {"-e", "inject=linkat:error=EPERM"};
const std::vector<std::string> kStep3 = {"-e", "inject=linkat:error=EPERM", "-e",
                                         "inject=link:error=EPERM"};
const std::vector<std::string> kStep4 = {"-e", "inject=linkat:error=EPERM", "-e",
                                         "inject=link:error=EPERM", "-e",
                                         "inject=renameat2:error=EINVAL"};

TEST_F(FaultedRunTest, EachStepOfTheChainWritesWholeMessages) {
  struct Case {
    const char* name;
    const std::vector<std::string>& options;
    const char* placing;  // the call that gives the messages their names
  };
  const Case cases[] = {
      {"unnamed file", kStep1, "linkat("},
      {"temporary link", kStep2, "link("},
      {"no-replace rename", kStep3, "renameat2("},
      {"in place", kStep4, "openat("},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree_.Host("netmail"));
    tree_.MakeDir("netmail");
    std::vector<std::string> options = {"-e", "trace=openat,linkat,link,renameat2"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const ProcessResult run = RunTraced(options);
    ASSERT_EQ(run.exitCode, 0) << c.name << run.errors;
    CheckEachFileOnce(c.name);
    // Each message got its name by the step, and never in another way.
    const std::string trace = Trace();
    int placed = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      // Only messages have names ending in .msg (given whole or relative to
      // the netmail folder's handle).
      if (line.find(".msg\"") == std::string::npos) continue;
      const bool succeeded = line.size() > 4 && line.substr(line.size() - 4) == " = 0";
      const bool byStep = line.find(c.placing) != std::string::npos;
      if (c.placing == std::string("openat(")) {
        // In place: created exclusively, never through a link or rename.
        if (byStep) placed += line.find("O_EXCL") != std::string::npos;
        EXPECT_TRUE(!succeeded || byStep) << c.name << ": " << line;
      } else if (succeeded) {
        EXPECT_TRUE(byStep) << c.name << ": " << line;
        ++placed;
      }
    }
    EXPECT_EQ(placed, kFiles) << c.name << "\n" << trace;
  }
}

TEST_F(FaultedRunTest, AKilledRunLeavesNoBrokenMessageAndTheRerunAttachesEachFileOnce) {
  struct Case {
    const char* name;
    const std::vector<std::string>& options;
    const char* kill;  // the call, and the how-manieth, that meets SIGKILL
  };
  const Case cases[] = {
      {"unnamed file, at the first link", kStep1, "linkat:signal=KILL:when=1"},
      {"unnamed file, at the sixth link", kStep1, "linkat:signal=KILL:when=6"},
      {"unnamed file, at a write", kStep1, "write:signal=KILL:when=9"},
      {"temporary link, at the link", kStep2, "link:signal=KILL:when=4"},
      {"temporary link, before its removal", kStep2, "unlinkat:signal=KILL:when=4"},
      {"temporary link, at a write", kStep2, "write:signal=KILL:when=12"},
      {"no-replace rename, at the rename", kStep3, "renameat2:signal=KILL:when=5"},
      {"no-replace rename, at a write", kStep3, "write:signal=KILL:when=7"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree_.Host("netmail"));
    tree_.MakeDir("netmail");
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-e", std::string("inject=") + c.kill});
    const ProcessResult killed = RunTraced(options);
    ASSERT_EQ(killed.signal, SIGKILL) << c.name << ": exit " << killed.exitCode << killed.errors;
    CheckWholeMessages(std::string(c.name) + ", killed", true);
    const ProcessResult rerun = Run();
    ASSERT_EQ(rerun.exitCode, 0) << c.name << rerun.errors;
    CheckEachFileOnce(std::string(c.name) + ", rerun");
  }
}

// The first line of /proc/`pid`/`file`, or empty.
std::string ProcLine(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST_F(FaultedRunTest, AFileRemovedAfterTheSearchIsPassedOver) {
  // The run is held for 1.5 s at the link of its first message, after the
  // folder search, and the files of the search are removed meanwhile.
  const std::string trace = tree_.Host("trace.txt");
  const std::string program = BuiltProgram("netattach");
  const std::string drives = "NETATTACH_DRIVES=C=" + tree_.Host();
  const std::string output = tree_.Host("output.txt");
  const pid_t strace = fork();
  ASSERT_GE(strace, 0);
  if (strace == 0) {
    if (chdir(tree_.Host().c_str()) != 0) _exit(120);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const char* argv[] = {"strace", "-f", "-qq", "-o", trace.c_str(),
                          "-e", "inject=linkat:delay_enter=1500000:when=1",
                          program.c_str(), nullptr};
    const char* envp[] = {drives.c_str(), "PATH=/usr/bin:/bin", kNoLeakCheckUnderTrace, nullptr};
    execvpe("strace", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    _exit(127);
  }
  // strace may start a helper before the program: each child is looked at.
  bool held = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string linkatCall = std::to_string(SYS_linkat) + " ";
  while (!held && std::chrono::steady_clock::now() < deadline) {
    std::istringstream children(
        ProcLine(strace, ("task/" + std::to_string(strace) + "/children").c_str()));
    for (pid_t child; !held && children >> child;) {
      held = ProcLine(child, "syscall").rfind(linkatCall, 0) == 0;
    }
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // All files but the one whose message is being written go.
  if (held) {
    for (int i = 0; i < kFiles; ++i) fs::remove(tree_.Host("files/F" + std::to_string(i) + ".TXT"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(strace, &status, 0), strace);
  ASSERT_TRUE(held) << "the run was never held at its first link";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tree_.ReadFile("output.txt");
  const std::map<std::string, int> attached = CheckWholeMessages("removed files", false);
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_EQ(attached.begin()->second, 1);
  // Only that message is reported; the removed files get no line at all.
  const std::string shown = tree_.ReadFile("output.txt");
  size_t lines = 0;
  for (size_t at = shown.find("C:\\FILES\\F"); at != std::string::npos;
       at = shown.find("C:\\FILES\\F", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << shown;
  EXPECT_NE(shown.find(attached.begin()->first), std::string::npos) << shown;
}

TEST_F(FaultedRunTest, NewMessagesAreFlushedBeforeTheMailerIsLetIn) {
  // A few messages are flushed one by one, many by one flush of the file
  // system; either way before the run's semaphores come down.
  tree_.MakeDir("sema");
  tree_.WriteFile("NETATTCH.CFG",
                  "FRONTDOOR\r\nCREATESEM\r\nSEMAPHORE C:\\SEMA\r\nNETMAIL C:\\NETMAIL\r\n"
                  "SEND C:\\FILES 2:2/1 2:2/3\r\n");
  struct Case {
    const char* name;
    int files;
    int dataFlushes;        // fdatasync calls
    int fileSystemFlushes;  // syncfs calls
  };
  const Case cases[] = {
      {"a few messages", kFiles, kFiles, 0},
      {"many messages", 40, 0, 1},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree_.Host("netmail"));
    tree_.MakeDir("netmail");
    for (int i = kFiles; i < c.files; ++i) {
      tree_.WriteFile("files/F" + std::to_string(i) + ".TXT", "x");
    }
    const ProcessResult run =
        RunTraced({"-e", "trace=fdatasync,fsync,syncfs,unlink,unlinkat,rename,renameat,"
                         "renameat2"});
    ASSERT_EQ(run.exitCode, 0) << c.name << run.errors;
    ASSERT_EQ(CheckWholeMessages(c.name, false).size(), static_cast<size_t>(c.files)) << c.name;
    int dataFlushes = 0, fileSystemFlushes = 0;
    bool lowered = false;
    std::istringstream lines(Trace());
    for (std::string line; std::getline(lines, line);) {
      const bool flush = line.find("fdatasync(") != std::string::npos ||
                         line.find("fsync(") != std::string::npos ||
                         line.find("syncfs(") != std::string::npos;
      if (flush) {
        EXPECT_FALSE(lowered) << c.name << ": flushed after the semaphores came down";
      }
      dataFlushes += line.find("fdatasync(") != std::string::npos;
      fileSystemFlushes += line.find("syncfs(") != std::string::npos;
      // The semaphore comes down when it is moved off its name (or unlinked).
      lowered |= line.find("fdnoscan.now") != std::string::npos;
    }
    EXPECT_TRUE(lowered) << c.name << "\n" << Trace();
    EXPECT_EQ(dataFlushes, c.dataFlushes) << c.name;
    EXPECT_EQ(fileSystemFlushes, c.fileSystemFlushes) << c.name;
    EXPECT_TRUE(tree_.Exists("sema/fdrescan.now")) << c.name;
  }
}

// A flush that a signal interrupts is made again, not counted as done: the
// run ends as usual, and the messages it told the mailer of are on disk.
TEST_F(FaultedRunTest, AnInterruptedFlushIsMadeAgain) {
  struct Case {
    const char* name;
    const char* call;  // the flush the first of which fails with EINTR
    int files;
  };
  const Case cases[] = {
      {"a message's flush", "fdatasync", kFiles},
      {"the folder's flush", "fsync", kFiles},
      {"the file system's flush", "syncfs", 40},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree_.Host("netmail"));
    tree_.MakeDir("netmail");
    for (int i = kFiles; i < c.files; ++i) {
      tree_.WriteFile("files/F" + std::to_string(i) + ".TXT", "x");
    }
    // -y names each descriptor's file, so that the retry is told from the
    // flush of the next file, which may get the same descriptor.
    const ProcessResult run = RunTraced({"-y", "-e", std::string("trace=") + c.call, "-e",
                                         std::string("inject=") + c.call + ":error=EINTR:when=1"});
    ASSERT_EQ(run.exitCode, 0) << c.name << run.errors;
    ASSERT_EQ(CheckWholeMessages(c.name, false).size(), static_cast<size_t>(c.files)) << c.name;
    // The interrupted call's file is flushed by the call after it.
    std::istringstream lines(Trace());
    std::string interrupted, next;
    for (std::string line; std::getline(lines, line);) {
      const size_t call = line.find(std::string(c.call) + "(");
      if (call == std::string::npos) continue;
      const std::string descriptor = line.substr(call, line.find(')', call) - call);
      if (line.find("EINTR") != std::string::npos) {
        interrupted = descriptor;
      } else if (!interrupted.empty() && next.empty()) {
        next = descriptor;
      }
    }
    ASSERT_FALSE(interrupted.empty()) << c.name << "\n" << Trace();
    EXPECT_EQ(next, interrupted) << c.name << "\n" << Trace();
  }
}

// A fatal stop in a whole run: the log's last line says what failed (the
// error, the operation, the host's reason, the DOS and the host path), the
// console report names the file too, the semaphores are gone and no rescan
// is asked for.
TEST_F(FaultedRunTest, AFatalStopSaysWhatFailedInTheLogAndOnTheConsole) {
  tree_.MakeDir("sema");
  tree_.WriteFile("NETATTCH.CFG",
                  "LOGFILE C:\\NA.LOG\r\nFRONTDOOR\r\nCREATESEM\r\nSEMAPHORE C:\\SEMA\r\n"
                  "NETMAIL C:\\NETMAIL\r\nSEND C:\\FILES 2:2/1 2:2/3\r\n");
  struct Case {
    const char* name;
    const char* inject;
    const char* failed;  // what the report gives after the error's text
    const char* dosPath;
    const char* hostPath;  // below the tree
  };
  const Case cases[] = {
      {"a message's flush fails", "fdatasync:error=EIO:when=1",
       "; flush: Input/output error (EIO)", "C:\\NETMAIL\\1.MSG", "netmail/1.msg"},
      {"the netmail folder's flush finds the disk full", "fsync:error=ENOSPC:when=1",
       "; flush folder: No space left on device (ENOSPC)", "C:\\NETMAIL\\", "netmail"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree_.Host("netmail"));
    tree_.MakeDir("netmail");
    fs::remove(tree_.Host("na.log"));
    const ProcessResult run = RunTraced({"-e", std::string("inject=") + c.inject});
    ASSERT_EQ(run.exitCode, 101) << c.name << run.errors;
    const std::string report = std::string("Runtime error 101: disk write error") + c.failed +
                               " \"" + c.dosPath + "\" " + tree_.Host(c.hostPath);
    EXPECT_NE(run.errors.find(report + "\n"), std::string::npos) << c.name << ": " << run.errors;
    const std::string log = tree_.ReadFile("na.log");
    const size_t lastLine = log.rfind("\r\n", log.size() - 3);
    const std::string last = log.substr(lastLine == std::string::npos ? 0 : lastLine + 2);
    EXPECT_EQ(last.substr(0, 2), "! ") << c.name << ": " << log;
    EXPECT_NE(
        last.find("  " + support::LanguageString(support::kLangFatalStop) + " " + report + "\r\n"),
        std::string::npos)
        << c.name << ": " << log;
    EXPECT_TRUE(fs::is_empty(tree_.Host("sema"))) << c.name << ": a semaphore is left";
  }
}

// A template list that is there but whose stat fails (EIO) is reported as
// unreadable, never taken for a missing list, whose name would then be read
// as the template itself: no message ever carries the list's lines, and the
// file whose template could not be chosen waits for the next run.
TEST_F(FaultedRunTest, AListWhoseStatFailsIsNeverReadAsATemplate) {
  tree_.WriteFile("templates/select.lst", "*.* C:\\PLAIN.TPL\r\n");
  tree_.WriteFile("PLAIN.TPL", "Hello from the template.\r\n");
  tree_.WriteFile("NETATTCH.CFG",
                  "LOGFILE C:\\NA.LOG\r\nNETMAIL C:\\NETMAIL\r\n"
                  "SEND C:\\FILES 2:2/1 2:2/3 CRASH @fidonet @C:\\TEMPLATES\\SELECT.LST\r\n");
  // -P limits the trace, and so the fault, to the calls on the list.
  const ProcessResult run = RunTraced(
      {"-P", tree_.Host("templates/select.lst"), "-e", "inject=statx:error=EIO:when=1"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const std::map<std::string, int> attached = CheckWholeMessages("list stat fails", false);
  EXPECT_EQ(attached.size(), static_cast<size_t>(kFiles - 1));
  for (const auto& [name, bytes] : NetmailEntries()) {
    EXPECT_EQ(bytes.find("*.* C:\\PLAIN.TPL"), std::string::npos) << name << " holds the list";
    EXPECT_NE(bytes.find("Hello from the template."), std::string::npos) << name;
  }
  const std::string log = tree_.ReadFile("na.log");
  EXPECT_NE(log.find("\r\n! "), std::string::npos) << log;
  EXPECT_NE(log.find(" \"C:\\TEMPLATES\\SELECT.LST\": disk read error (100)\r\n"),
            std::string::npos)
      << log;
  const ProcessResult rerun = Run();
  ASSERT_EQ(rerun.exitCode, 0) << rerun.errors;
  EXPECT_EQ(CheckWholeMessages("rerun", false).size(), static_cast<size_t>(kFiles));
}

}  // namespace
