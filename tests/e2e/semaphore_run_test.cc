// Whole runs of the built program beside a mailer that holds its semaphores:
// the run waits while a busy semaphore exists and writes its messages once
// the mailer removes it; a run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT
// while its own semaphores are raised leaves neither a semaphore nor an
// unfinished message behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_identity.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/host_files.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char kProgram[] = NETATTACH_BINARY_DIR "/netattach";

// The built program started in the tree's root with drive C mapped to it.
struct ProgramRun {
  pid_t pid = -1;
  int outputPipe = -1;  // read end of standard output, when asked for one
  bool ended = false;   // reaped; `status` holds its wait status
  int status = 0;
};

// Returns true iff the program has ended (reaping it the first time).
bool Ended(ProgramRun* run) {
  if (!run->ended && waitpid(run->pid, &run->status, WNOHANG) == run->pid) run->ended = true;
  return run->ended;
}

// Waits until the run has raised its semaphores (fdnoscan.now is there),
// has ended, or `deadline` has passed; returns whether they are raised.
bool AwaitRaisedSemaphores(const TempTree& tree, ProgramRun* run,
                           std::chrono::steady_clock::time_point deadline) {
  while (!tree.Exists("sema/fdnoscan.now") && !Ended(run) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return tree.Exists("sema/fdnoscan.now");
}

// Kills a program that a failed check left running.
struct KillOnExit {
  ProgramRun* run;
  ~KillOnExit() {
    if (run->pid > 0 && !Ended(run)) {
      kill(run->pid, SIGKILL);
      waitpid(run->pid, &run->status, 0);
    }
    if (run->outputPipe >= 0) close(run->outputPipe);
    run->outputPipe = -1;
  }
};

// Starts the program. Standard output goes to the host file `outputFile`,
// or into a pipe that the test reads (or leaves unread) when it is empty.
// `task` is the TASK variable's value; none when empty. With `launcher`
// (a program and its arguments) the program is started through it.
ProgramRun StartProgram(const TempTree& tree, const std::string& outputFile,
                        const std::string& task = "",
                        const std::vector<std::string>& launcher = {}) {
  ProgramRun run;
  int pipeEnds[2] = {-1, -1};
  if (outputFile.empty() && pipe(pipeEnds) != 0) return run;
  const std::string drives = "NETATTACH_DRIVES=C=" + tree.Host();
  const std::string taskVariable = "TASK=" + task;
  const std::string errorFile = tree.Host("stderr.txt");
  run.pid = fork();
  if (run.pid == 0) {
    if (chdir(tree.Host().c_str()) != 0) _exit(120);
    int out = outputFile.empty() ? pipeEnds[1]
                                 : open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(kProgram));
    argv.push_back(nullptr);
    char* const envp[] = {const_cast<char*>(drives.c_str()),
                          const_cast<char*>("PATH=/usr/bin:/bin"),
                          task.empty() ? nullptr : const_cast<char*>(taskVariable.c_str()),
                          nullptr};
    execve(argv[0], argv.data(), envp);
    _exit(122);
  }
  if (pipeEnds[1] >= 0) close(pipeEnds[1]);
  run.outputPipe = pipeEnds[0];
  return run;
}

// Returns true and the wait status once the program has ended within
// `limit`, reading (and dropping) whatever it still writes into its pipe;
// false when it does not end in time.
bool WaitForEnd(ProgramRun* run, std::chrono::milliseconds limit, int* status) {
  if (run->outputPipe >= 0) fcntl(run->outputPipe, F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (run->outputPipe >= 0) {
      char buffer[4096];
      while (read(run->outputPipe, buffer, sizeof buffer) > 0) {
      }
    }
    if (Ended(run)) {
      *status = run->status;
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::set<std::string> Entries(const TempTree& tree, const std::string& relative) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree.Host(relative))) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A tree with the language file, a FrontDoor configuration with its own
// semaphores in C:\SEMA, the netmail folder C:\NETMAIL and one SEND line
// for C:\OUT.
void WriteRunTree(const TempTree& tree) {
  tree.UseLanguageFile();
  tree.MakeDir("sema");
  tree.MakeDir("netmail");
  tree.MakeDir("out");
  tree.WriteFile("NETATTCH.CFG",
                 "FRONTDOOR\r\n"
                 "CREATESEM\r\n"
                 "SEMAPHORE C:\\SEMA\r\n"
                 "NETMAIL C:\\NETMAIL\r\n"
                 "SEND C:\\OUT 2:2/1 2:2/3 CRASH @fidonet\r\n");
}

// A written message is complete: the header and a text that ends with the
// line end of its last (routing) line.
void ExpectCompleteMessage(const TempTree& tree, const std::string& name) {
  const std::string bytes = tree.ReadFile("netmail/" + name);
  ASSERT_GT(bytes.size(), 190u) << name << " is unfinished";
  EXPECT_EQ(bytes.back(), '\r') << name << " is unfinished";
}

TEST(SemaphoreRun, RunWritesItsMessagesOnceTheMailerRemovesItsSemaphore) {
  for (const char* busy : {"FDSCAN.1", "FDNOSCAN.NOW"}) {
    SCOPED_TRACE(busy);
    TempTree tree;
    WriteRunTree(tree);
    tree.WriteFile("out/A.TXT", "first file");
    tree.WriteFile("out/B.TXT", "second file");
    tree.WriteFile(std::string("sema/") + busy, "");

    ProgramRun run = StartProgram(tree, tree.Host("stdout.txt"));
    KillOnExit guard{&run};
    ASSERT_GT(run.pid, 0);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(!Ended(&run)) << "the run did not wait for the mailer";
    EXPECT_TRUE(Entries(tree, "netmail").empty())
        << "a message was written while the mailer was busy";
    EXPECT_EQ(Entries(tree, "sema"), (std::set<std::string>{busy}));

    fs::remove(tree.Host(std::string("sema/") + busy));
    int status = 0;
    ASSERT_TRUE(WaitForEnd(&run, 30s, &status)) << "the run did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << tree.ReadFile("stderr.txt");

    EXPECT_EQ(Entries(tree, "netmail"), (std::set<std::string>{"1.msg", "2.msg"}));
    std::set<std::string> subjects;
    for (const char* name : {"1.msg", "2.msg"}) {
      ExpectCompleteMessage(tree, name);
      const std::string bytes = tree.ReadFile(std::string("netmail/") + name);
      if (bytes.size() > 144) subjects.insert(std::string(bytes.c_str() + 72));
    }
    EXPECT_EQ(subjects, (std::set<std::string>{"C:\\OUT\\A.TXT", "C:\\OUT\\B.TXT"}));
    EXPECT_EQ(Entries(tree, "sema"), (std::set<std::string>{"fdrescan.now", "fmrescan.now"}))
        << "the own semaphores are lowered and the rescan requested";

    const std::string output = tree.ReadFile("stdout.txt");
    EXPECT_NE(output.find(support::LanguageString(support::kLangMailerBusy)), std::string::npos)
        << output;
    EXPECT_NE(output.find(support::LanguageString(support::kLangMailerDone)), std::string::npos)
        << output;
    EXPECT_EQ(output.find(support::LanguageString(support::kLangMailerStillBusy)),
              std::string::npos)
        << output;
  }
}

TEST(SemaphoreRun, StopSignalWhileSemaphoresAreRaisedLeavesNothingBehind) {
  struct SignalCase {
    const char* name;
    int signal;
  };
  for (const SignalCase& c : {SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                              SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGQUIT", SIGQUIT}}) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    WriteRunTree(tree);
    // Enough files that the run's report lines overfill the unread output
    // pipe: the program then stalls in the middle of its send job, with its
    // semaphores raised, until the signal comes.
    constexpr int kFiles = 3000;
    for (int i = 1; i <= kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "out/F%05d.TXT", i);
      tree.WriteFile(name, "x");
    }

    ProgramRun run = StartProgram(tree, "");
    KillOnExit guard{&run};
    ASSERT_GT(run.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    ASSERT_TRUE(AwaitRaisedSemaphores(tree, &run, deadline))
        << "the run never raised its semaphores";
    // Let the send job get under way until the full pipe holds it up.
    size_t written = 0;
    for (int settled = 0; settled < 50 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(10ms);
      const size_t now = Entries(tree, "netmail").size();
      settled = (now == written && now > 0) ? settled + 1 : 0;
      written = now;
    }
    ASSERT_TRUE(!Ended(&run)) << "the run ended before the signal";
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, static_cast<size_t>(kFiles));

    kill(run.pid, c.signal);
    int status = 0;
    ASSERT_TRUE(WaitForEnd(&run, 20s, &status)) << "the signal did not end the run";
    ASSERT_TRUE(WIFEXITED(status)) << "the run did not clean up and exit";
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);

    EXPECT_TRUE(Entries(tree, "sema").empty())
        << "no semaphore of the run is left and no rescan is requested";
    const std::set<std::string> messages = Entries(tree, "netmail");
    EXPECT_GT(messages.size(), 0u);
    for (const std::string& name : messages) ExpectCompleteMessage(tree, name);
  }
}

// Kills the programs that a failed check left running.
struct KillAllOnExit {
  std::vector<ProgramRun>* runs;
  ~KillAllOnExit() {
    for (ProgramRun& run : *runs) KillOnExit{&run};
  }
};

// The subject (the attached file) of every message in the netmail folder,
// with how many messages attach it.
std::map<std::string, int> AttachCounts(const TempTree& tree) {
  std::map<std::string, int> counts;
  for (const auto& entry : fs::directory_iterator(tree.Host("netmail"))) {
    const std::string bytes = tree.ReadFile("netmail/" + entry.path().filename().string());
    counts[bytes.size() > 144 ? std::string(bytes.c_str() + 72) : "<broken message>"]++;
  }
  return counts;
}

// Two runs started together over one netmail folder, in `kTrials` trees at a
// time: each file is attached by exactly one message of one of them.
void ExpectTwoRunsAttachEachFileOnce(bool createSemaphores) {
  constexpr int kTrials = 20;
  constexpr int kAtOnce = 10;
  constexpr int kFiles = 500;
  std::set<std::string> files;
  for (int i = 1; i <= kFiles; ++i) files.insert("F" + std::to_string(i) + ".TXT");
  for (int first = 0; first < kTrials; first += kAtOnce) {
    std::vector<std::unique_ptr<TempTree>> trees;
    std::vector<ProgramRun> runs;
    for (int t = 0; t < kAtOnce; ++t) {
      trees.push_back(std::make_unique<TempTree>());
      const TempTree& tree = *trees.back();
      WriteRunTree(tree);
      if (!createSemaphores) {
        tree.WriteFile("NETATTCH.CFG",
                       "FRONTDOOR\r\nSEMAPHORE C:\\SEMA\r\nNETMAIL C:\\NETMAIL\r\n"
                       "SEND C:\\OUT 2:2/1 2:2/3 CRASH @fidonet\r\n");
      }
      for (const std::string& file : files) tree.WriteFile("out/" + file, "x");
    }
    runs.reserve(2 * kAtOnce);
    for (int t = 0; t < kAtOnce; ++t) {
      runs.push_back(StartProgram(*trees[t], trees[t]->Host("first.txt"), "3"));
      runs.push_back(StartProgram(*trees[t], trees[t]->Host("second.txt"), "3"));
    }
    KillAllOnExit guard{&runs};
    for (int t = 0; t < kAtOnce; ++t) {
      const std::string trial = "trial " + std::to_string(first + t);
      const TempTree& tree = *trees[t];
      for (int r = 0; r < 2; ++r) {
        int status = 0;
        ASSERT_TRUE(WaitForEnd(&runs[2 * t + r], 60s, &status)) << trial << ": a run did not end";
        ASSERT_TRUE(WIFEXITED(status)) << trial;
        EXPECT_EQ(WEXITSTATUS(status), 0) << trial << ": " << tree.ReadFile("stderr.txt");
      }
      std::map<std::string, int> counts = AttachCounts(tree);
      std::string wrong;  // each subject attached other than once: how many more (or fewer)
      for (const std::string& file : files) counts["C:\\OUT\\" + file] -= 1;
      for (const auto& [subject, extra] : counts) {
        if (extra != 0)
          wrong += " " + subject + " " + (extra > 0 ? "+" : "") + std::to_string(extra);
      }
      EXPECT_EQ(wrong.substr(0, 200), "") << trial << ": files attached other than once";
      const std::set<std::string> left = createSemaphores
          ? std::set<std::string>{"fdrescan.now", "fmrescan.now"} : std::set<std::string>{};
      EXPECT_EQ(Entries(tree, "sema"), left) << trial << ": only the rescan request is left";
      // One of the two waited for the other and said so.
      const std::string waited = support::LanguageString(support::kLangOtherRunWorking);
      EXPECT_NE((tree.ReadFile("first.txt") + tree.ReadFile("second.txt")).find(waited),
                std::string::npos)
          << trial;
    }
  }
}

TEST(SemaphoreRun, TwoRunsStartedTogetherAttachEachFileOnce) {
  ExpectTwoRunsAttachEachFileOnce(false);
}

TEST(SemaphoreRun, TwoRunsWithTheSameTaskStartedTogetherAttachEachFileOnce) {
  ExpectTwoRunsAttachEachFileOnce(true);
}

TEST(SemaphoreRun, RescanSemaphorePlantedAsALinkLeavesItsTargetIntact) {
  TempTree tree;
  WriteRunTree(tree);
  tree.WriteFile("out/A.TXT", "a file");
  const std::string secret = "not for the program to touch\n";
  tree.WriteFile("secret", secret);
  fs::create_symlink(tree.Host("secret"), tree.Host("sema/FDRESCAN.NOW"));

  ProgramRun run = StartProgram(tree, tree.Host("stdout.txt"));
  KillOnExit guard{&run};
  int status = 0;
  ASSERT_TRUE(WaitForEnd(&run, 30s, &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << tree.ReadFile("stderr.txt");

  EXPECT_EQ(tree.ReadFile("secret"), secret);
  EXPECT_TRUE(fs::is_symlink(tree.Host("sema/FDRESCAN.NOW")));
  EXPECT_EQ(Entries(tree, "sema"), (std::set<std::string>{"FDRESCAN.NOW", "fmrescan.now"}));
  EXPECT_EQ(AttachCounts(tree), (std::map<std::string, int>{{"C:\\OUT\\A.TXT", 1}}));
}

TEST(SemaphoreRun, RunAfterASigkilledOneRemovesItsStaleSemaphoresAndDoesNotWait) {
  TempTree tree;
  WriteRunTree(tree);
  // The report lines overfill the unread pipe, which holds the run in its
  // send job with its semaphores raised until it is killed.
  constexpr int kFiles = 4000;
  for (int i = 1; i <= kFiles; ++i) tree.WriteFile("out/F" + std::to_string(i) + ".TXT", "x");
  {
    ProgramRun run = StartProgram(tree, "");
    KillOnExit guard{&run};
    ASSERT_GT(run.pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    ASSERT_TRUE(AwaitRaisedSemaphores(tree, &run, deadline))
        << "the run never raised its semaphores";
    ASSERT_TRUE(!Ended(&run));
    kill(run.pid, SIGKILL);
    int status = 0;
    ASSERT_TRUE(WaitForEnd(&run, 20s, &status));
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  ASSERT_EQ(Entries(tree, "sema"), (std::set<std::string>{"fdscan.0", "fdnoscan.now"}))
      << "SIGKILL leaves the semaphores";
  // They name the run by this host's identity: its machine id, or where it
  // has none, its host-name id.
  platform::ProcessIdentity killed;
  ASSERT_TRUE(platform::ParseIdentity(tree.ReadFile("sema/fdscan.0"), &killed));
  EXPECT_EQ(killed.machineId, platform::OwnIdentity().machineId);
  EXPECT_EQ(killed.pidNamespace, platform::OwnIdentity().pidNamespace);
  if (!ExpectedIdSource().empty()) {
    EXPECT_EQ(killed.machineId.rfind(platform::kHostNameIdMarker, 0) == 0,
              ExpectedIdSource() == "host-name")
        << killed.machineId;
  }

  const auto started = std::chrono::steady_clock::now();
  ProgramRun rerun = StartProgram(tree, tree.Host("stdout.txt"));
  KillOnExit guard{&rerun};
  int status = 0;
  ASSERT_TRUE(WaitForEnd(&rerun, 60s, &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << tree.ReadFile("stderr.txt");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the rerun waited out the bound";

  const std::string output = tree.ReadFile("stdout.txt");
  for (const char* name : {"FDSCAN.0", "FDNOSCAN.NOW"}) {
    const std::string line =
        support::LanguageString(support::kLangStaleSemaphore) + " \"C:\\SEMA\\" + name + "\"";
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output.substr(0, 2000);
  }
  EXPECT_EQ(output.find(support::LanguageString(support::kLangMailerBusy)), std::string::npos)
      << "no wait for the mailer";
  EXPECT_EQ(Entries(tree, "sema"), (std::set<std::string>{"fdrescan.now", "fmrescan.now"}));
  // Every file has its message, whoever wrote it.
  std::map<std::string, int> counts = AttachCounts(tree);
  int missing = 0;
  for (int i = 1; i <= kFiles; ++i) {
    if (counts["C:\\OUT\\F" + std::to_string(i) + ".TXT"] == 0) ++missing;
  }
  EXPECT_EQ(missing, 0);
}

// A run in another PID namespace (another container on this machine and
// boot) names a process id that means nothing here: its live semaphores are
// waited for, not taken for those of a killed run.
TEST(SemaphoreRun, LiveSemaphoresOfARunInAnotherPidNamespaceAreWaitedFor) {
  constexpr char kUnshare[] = "/usr/bin/unshare";
  if (geteuid() != 0 || !fs::exists(kUnshare)) {
    GTEST_SKIP() << "a PID namespace needs root and unshare";
  }
  TempTree tree;
  WriteRunTree(tree);
  // The unread pipe holds the run in its send job with its semaphores raised.
  for (int i = 1; i <= 4000; ++i) tree.WriteFile("out/F" + std::to_string(i) + ".TXT", "x");
  ProgramRun run =
      StartProgram(tree, "", "", {kUnshare, "--pid", "--fork", "--kill-child", "--mount-proc"});
  KillOnExit guard{&run};
  ASSERT_GT(run.pid, 0);
  if (!AwaitRaisedSemaphores(tree, &run, std::chrono::steady_clock::now() + 30s)) {
    GTEST_SKIP() << "no PID namespace could be made here: " << tree.ReadFile("stderr.txt");
  }
  ASSERT_FALSE(Ended(&run));
  platform::ProcessIdentity writer;
  ASSERT_TRUE(platform::ParseIdentity(tree.ReadFile("sema/fdnoscan.now"), &writer));
  ASSERT_NE(writer.pidNamespace, platform::OwnIdentity().pidNamespace);
  ASSERT_EQ(writer.bootId, platform::OwnIdentity().bootId);

  // The check of this namespace sees them set, and leaves them.
  const ProcessResult check = RunProcess({kProgram, "--check"}, tree.Host(),
                                         {"NETATTACH_DRIVES=C=" + tree.Host()});
  EXPECT_TRUE(Contains(check.output, "the mailer's semaphore C:\\SEMA\\FDSCAN.0 is set"))
      << check.output;
  EXPECT_TRUE(tree.Exists("sema/fdnoscan.now"));
  EXPECT_TRUE(tree.Exists("sema/fdscan.0"));
}

}  // namespace
