#include "platform/process_identity.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace platform;

// A child process that waits until it is killed; ended by the destructor.
struct Sleeper {
  pid_t pid = fork();
  Sleeper() {
    if (pid == 0) {
      pause();
      _exit(0);
    }
  }
  ~Sleeper() { End(); }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// The identity of process `pid` as OwnIdentity would read it there.
ProcessIdentity IdentityOf(pid_t pid) {
  ProcessIdentity id = OwnIdentity();
  id.pid = pid;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string rest = stat.substr(stat.rfind(')') + 2);
  // Field 22 is the 20th after the name.
  for (int i = 0; i < 19; ++i) rest = rest.substr(rest.find(' ') + 1);
  id.startTicks = std::stoull(rest.substr(0, rest.find(' ')));
  return id;
}

TEST(ProcessIdentity, OwnIdentityNamesThisProcess) {
  const ProcessIdentity& own = OwnIdentity();
  EXPECT_EQ(own.pid, getpid());
  EXPECT_EQ(own.machineId.size(), 32u) << own.machineId;
  EXPECT_EQ(own.bootId.size(), 32u) << own.bootId;
  EXPECT_EQ(own.bootId.find('-'), std::string::npos);
  EXPECT_NE(own.startTicks, 0u);
  EXPECT_EQ(own.startTicks, IdentityOf(getpid()).startTicks);
  EXPECT_FALSE(IdentityIsStale(own));
}

TEST(ProcessIdentity, TextAndFileNameFormsRoundTrip) {
  ProcessIdentity id;
  id.machineId = "0123456789abcdef0123456789abcdef";
  id.bootId = "fedcba9876543210fedcba9876543210";
  id.pid = 4321;
  id.startTicks = 987654321;
  const std::string text = IdentityText(id);
  EXPECT_EQ(text,
            "machine=0123456789abcdef0123456789abcdef boot=fedcba9876543210fedcba9876543210 "
            "pid=4321 start=987654321");
  for (const std::string& form : {text, text + "\r\n", text + "\n"}) {
    ProcessIdentity back;
    ASSERT_TRUE(ParseIdentity(form, &back)) << form;
    EXPECT_EQ(IdentityText(back), text);
  }
  const std::string part = IdentityFileNamePart(id);
  EXPECT_EQ(part, "0123456789abcdef0123456789abcdef-fedcba9876543210fedcba9876543210-4321-987654321");
  ProcessIdentity back;
  ASSERT_TRUE(ParseIdentityFileNamePart(part, &back));
  EXPECT_EQ(IdentityText(back), text);
}

TEST(ProcessIdentity, MalformedFormsAreRefused) {
  const char* texts[] = {
      "",
      "machine=ab boot=cd pid=1",                    // no start
      "machine=ab boot=cd pid=1 start=2 extra=3",    // more than an identity
      "boot=cd machine=ab pid=1 start=2",            // fields out of order
      "machine=xy boot=cd pid=1 start=2",            // not hex
      "machine=ab boot= pid=1 start=2",              // no boot id
      "machine=ab boot=cd pid=0 start=2",            // no process 0
      "machine=ab boot=cd pid=-1 start=2",
      "machine=ab boot=cd pid=1 start=2x",
      "machine=ab  boot=cd pid=1 start=2",           // two blanks
      "FDSCAN",                                      // a mailer's semaphore text
  };
  for (const char* text : texts) {
    ProcessIdentity id;
    EXPECT_FALSE(ParseIdentity(text, &id)) << text;
  }
  const char* parts[] = {"", "ab-cd-1", "ab-cd-1-2-3", "ab-cd-x-2", "AB-cd-1-2", "ab--1-2",
                         "ab-cd-1-"};
  for (const char* part : parts) {
    ProcessIdentity id;
    EXPECT_FALSE(ParseIdentityFileNamePart(part, &id)) << part;
  }
}

TEST(ProcessIdentity, StaleOnlyForThisMachinesGoneWriters) {
  Sleeper running;
  ASSERT_GT(running.pid, 0);
  const ProcessIdentity alive = IdentityOf(running.pid);
  Sleeper ended;
  ASSERT_GT(ended.pid, 0);
  ProcessIdentity gone = IdentityOf(ended.pid);
  ended.End();

  ProcessIdentity otherBoot = alive;
  otherBoot.bootId = "00000000000000000000000000000000";
  ProcessIdentity otherStart = alive;
  otherStart.startTicks += 1;
  ProcessIdentity ownOtherStart = OwnIdentity();
  ownOtherStart.startTicks += 1;
  ProcessIdentity otherMachine = gone;
  otherMachine.machineId = "11111111111111111111111111111111";
  ProcessIdentity noMachine = gone;
  noMachine.machineId.clear();

  struct Case {
    const char* name;
    ProcessIdentity identity;
    bool stale;
  };
  const Case cases[] = {
      {"this process", OwnIdentity(), false},
      {"a running process", alive, false},
      {"another boot", otherBoot, true},
      {"a reused process id", otherStart, true},
      {"this process id with another start", ownOtherStart, true},
      {"an ended process", gone, true},
      {"another machine's ended process", otherMachine, false},
      {"no machine id", noMachine, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentityIsStale(c.identity), c.stale) << c.name;
  }
}

}  // namespace
