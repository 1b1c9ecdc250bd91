/*
 * Checks how a process identifies itself by machine, boot, pid namespace, pid and start time, how
 * that identity is written and parsed back, and when it counts as stale, meaning that its process
 * is known to be gone. OwnIdentity keeps what it has read, so a test that changes
 * HostIdentitySources calls ForgetOwnIdentity before it reads again. The IdentityFiles fixture
 * points the machine-id files into a temporary tree and restores the shared sources afterwards.
 * For staleness, Sleeper children supply real pids: IdentityOf records them while they run, and
 * End then turns some into processes that are gone.
 */
#include "platform/fault_plans.h"
#include "platform/process_identity.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support_files/host_files.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// A child process that waits until it is killed; ended by the destructor.
struct Sleeper {
  // The fork happens while the member is initialized, so parent and child both go on into the
  // constructor body, where a pid of 0 marks the child.
  pid_t pid = fork();
  Sleeper() {
    if (pid == 0) {
      // The child must not leave the constructor, or it would run the rest of the test a second
      // time. Should a handled signal end the pause, _exit stops the child without running the
      // exit handlers it shares with the test program.
      pause();
      _exit(0);
    }
  }
  ~Sleeper() { End(); }
  void End() {
    // Stops after a failed fork, which left -1, and after an earlier End. Without this, kill would
    // take 0 as the whole process group and -1 as every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    // Reaps the child. A zombie keeps its pid and its /proc entry, so a test may treat the process
    // as gone once End has returned.
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// The identity of process `pid` as OwnIdentity would read it there.
ProcessIdentity IdentityOf(pid_t pid) {
  // A forked child shares the machine, boot and pid namespace of this process, so the pid and the
  // start time are what is left to replace.
  ProcessIdentity id = OwnIdentity();
  id.pid = pid;
  // The process must still be there, since its stat file goes away with it; callers therefore take
  // the identity before End.
  std::string rest = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
  // The name stands in parentheses and may itself contain blanks or ')', so counting starts after
  // the last ')'. In "12 (a) b) S 1 ..." the text left over begins at "S", which is field 3; 19
  // more cuts lead to field 22, the start time.
  rest = rest.substr(rest.rfind(')') + 2);
  // Field 22 is the 20th after the name.
  for (int i = 0; i < 19; ++i) rest = rest.substr(rest.find(' ') + 1);
  id.startTicks = std::stoull(rest.substr(0, rest.find(' ')));
  return id;
}

// The words have to match those of ExpectedIdSource, with which OwnIdentityNamesThisProcess
// compares them.
const char* SourceName(MachineIdSource source) {
  switch (source) {
    case MachineIdSource::kMachineIdFile: return "machine-id";
    case MachineIdSource::kDbusMachineIdFile: return "dbus";
    case MachineIdSource::kHostName: return "host-name";
  }
  return "?";
}

// The length is compared first, so the digest can be neither shorter nor longer than
// kHostNameDigestDigits. The search for other characters starts behind the marker, whose own
// letters are not hex digits. Upper-case digits are refused.
bool IsHostNameId(const std::string& id) {
  return id.size() == kHostNameIdMarker.size() + kHostNameDigestDigits &&
         id.rfind(kHostNameIdMarker, 0) == 0 &&
         id.find_first_not_of("0123456789abcdef", kHostNameIdMarker.size()) == std::string::npos;
}

constexpr char kSomeMachineId[] = "0123456789abcdef0123456789abcdef";

// The identity read from machine-id files of a temporary tree; the boot id
// and the processes stay the host's. Everything is the host's again after.
class IdentityFiles : public ::testing::Test {
 protected:
  // Neither file exists yet, so the machine id falls back to the host name until a test creates
  // one. Forgetting comes last, so that the next OwnIdentity reads through the new paths.
  void SetUp() override {
    HostIdentitySources().machineIdFile = tree_.Host("etc-machine-id");
    HostIdentitySources().dbusMachineIdFile = tree_.Host("dbus-machine-id");
    ForgetOwnIdentity();
  }
  // Sources and planned fault are shared with later tests. The identity is forgotten after both
  // are reset, so the next read sees the host again, and tree_ is removed only after this.
  void TearDown() override {
    HostIdentitySources() = IdentitySources{};
    PlannedReadIoFault() = PlannedReadFault{};
    ForgetOwnIdentity();
  }

  TempTree tree_;
};

TEST(ProcessIdentity, OwnIdentityNamesThisProcess) {
  const ProcessIdentity& own = OwnIdentity();
  EXPECT_EQ(own.pid, getpid());
  // A host need not have a usable machine-id file, so a digest of its name is accepted as well.
  if (OwnMachineIdSource() == MachineIdSource::kHostName) {
    EXPECT_TRUE(IsHostNameId(own.machineId)) << own.machineId;
  } else {
    EXPECT_EQ(own.machineId.size(), 32u) << own.machineId;
    EXPECT_EQ(own.machineId.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // The pass without a machine id names the source it left the host.
  if (!ExpectedIdSource().empty()) {
    EXPECT_EQ(SourceName(OwnMachineIdSource()), ExpectedIdSource()) << own.machineId;
  }
  // The kernel prints a boot id as 36 characters, four of them dashes; 32 are left without them.
  EXPECT_EQ(own.bootId.size(), 32u) << own.bootId;
  EXPECT_EQ(own.bootId.find('-'), std::string::npos);
  struct stat ns;
  ASSERT_EQ(stat("/proc/self/ns/pid", &ns), 0);
  // stat follows the link to the namespace itself, whose inode number tells it from other
  // namespaces.
  EXPECT_EQ(own.pidNamespace, ns.st_ino);
  EXPECT_NE(own.startTicks, 0u);
  EXPECT_EQ(own.startTicks, IdentityOf(getpid()).startTicks);
  EXPECT_FALSE(IdentityIsStale(own));
}

TEST_F(IdentityFiles, MachineIdComesFromTheFirstFileThatHoldsOne) {
  constexpr char kDbusId[] = "fedcba9876543210fedcba9876543210";
  // How a machine-id file is set up: its content, or one of these.
  constexpr char kMissing[] = "<missing>";
  constexpr char kFolder[] = "<folder>";          // the read fails (EISDIR)
  constexpr char kUnreadable[] = "<unreadable>";  // the read fails (EIO)
  constexpr char kFifo[] = "<fifo>";              // a FIFO without a writer
  struct Case {
    const char* name;
    const char* etc;
    const char* dbus;
    MachineIdSource source;
    std::string id;  // empty: a host-name id
  };
  // The first row also shows that upper-case digits come back in lower case and that a usable
  // first file wins over a usable second one. "not hex" fails by its last character alone, and
  // "too short" has 16 digits instead of 32.
  const Case cases[] = {
      {"/etc/machine-id", "0123456789ABCDEF0123456789abcdef\n", kDbusId,
       MachineIdSource::kMachineIdFile, kSomeMachineId},
      {"without a line end", kSomeMachineId, kMissing, MachineIdSource::kMachineIdFile,
       kSomeMachineId},
      {"empty", "", kDbusId, MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"uninitialized", "uninitialized\n", kDbusId, MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"not hex", "0123456789abcdef0123456789abcdeg\n", kDbusId,
       MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"too short", "0123456789abcdef\n", kDbusId, MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"all zeros", "00000000000000000000000000000000\n", kDbusId,
       MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"missing", kMissing, kDbusId, MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"a folder", kFolder, kDbusId, MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"a read error", kUnreadable, kDbusId, MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"a FIFO", kFifo, kDbusId, MachineIdSource::kDbusMachineIdFile, kDbusId},
      {"neither", kMissing, kMissing, MachineIdSource::kHostName, ""},
      {"neither holds one", "uninitialized\n", "", MachineIdSource::kHostName, ""},
      {"neither can be read", kUnreadable, kFolder, MachineIdSource::kHostName, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [file, content] : {std::pair{"etc-machine-id", c.etc},
                                        std::pair{"dbus-machine-id", c.dbus}}) {
      // What the row before left must go first: mkfifo and the symlink fail on an existing name,
      // and a write would follow an old link into /proc/self/mem. remove_all takes away the link,
      // not its target.
      fs::remove_all(tree_.Host(file));
      // The conversion to std::string makes this compare characters; two plain pointers would be
      // compared by address.
      if (content == std::string(kFolder)) {
        tree_.MakeDir(file);
      } else if (content == std::string(kFifo)) {
        // A blocking open of a FIFO for reading waits until a writer comes. None does here, so
        // this row would hang if the file were opened that way.
        ASSERT_EQ(mkfifo(tree_.Host(file).c_str(), 0644), 0);
      } else if (content == std::string(kUnreadable)) {
        // Reading the process's own memory at address 0 fails with EIO.
        fs::create_symlink("/proc/self/mem", tree_.Host(file));
      } else if (content != std::string(kMissing)) {
        tree_.WriteFile(file, content);
      }
    }
    ForgetOwnIdentity();
    const ProcessIdentity& own = OwnIdentity();
    EXPECT_EQ(OwnMachineIdSource(), c.source);
    if (c.id.empty()) {
      EXPECT_TRUE(IsHostNameId(own.machineId)) << own.machineId;
    } else {
      EXPECT_EQ(own.machineId, c.id);
    }
    // Where the machine id comes from must not affect the other parts of the identity.
    EXPECT_EQ(own.pid, getpid());
    EXPECT_EQ(own.bootId.size(), 32u);
  }
}

TEST_F(IdentityFiles, HostNameIdIsOneLengthAndTellsHostNamesApart) {
  // Relies on both machine-id files being absent, as SetUp leaves them. The id is returned as a
  // copy, because the next call forgets the identity it was read from.
  const auto idOf = [](const std::string& hostName) {
    HostIdentitySources().hostName = hostName;
    ForgetOwnIdentity();
    EXPECT_EQ(OwnMachineIdSource(), MachineIdSource::kHostName);
    return OwnIdentity().machineId;
  };
  const std::string debian = idOf("debian");
  EXPECT_TRUE(IsHostNameId(debian)) << debian;
  EXPECT_EQ(idOf("debian"), debian) << "the same host name, the same id";
  // A longer name, one that differs in case, a single character and 64 characters: the id keeps
  // its length for each of them, so it cannot simply contain the name.
  for (const std::string& other : {std::string("debian2"), std::string("Debian"),
                                   std::string("x"), std::string(64, 'n')}) {
    const std::string id = idOf(other);
    EXPECT_TRUE(IsHostNameId(id)) << other << ": " << id;
    EXPECT_NE(id, debian) << other;
  }
  HostIdentitySources().hostName.clear();
  ForgetOwnIdentity();
  EXPECT_TRUE(IsHostNameId(OwnIdentity().machineId)) << "the host's own name";
}

TEST(ProcessIdentity, TextAndFileNameFormsRoundTrip) {
  ProcessIdentity id;
  id.bootId = "fedcba9876543210fedcba9876543210";
  // This is more than 2147483647, so a signed 32-bit field would not survive the round trip.
  id.pidNamespace = 4026531836;
  id.pid = 4321;
  id.startTicks = 987654321;
  const std::string hostNameId = std::string(kHostNameIdMarker) + std::string(32, 'c');
  struct Case {
    const char* name;
    std::string machineId;
    const char* text;
    const char* part;
  };
  const Case cases[] = {
      {"a machine id", kSomeMachineId,
       "machine=0123456789abcdef0123456789abcdef boot=fedcba9876543210fedcba9876543210 "
       "pidns=4026531836 pid=4321 start=987654321",
       "0123456789abcdef0123456789abcdef-fedcba9876543210fedcba9876543210-4026531836-4321-"
       "987654321"},
      {"a host-name id", hostNameId,
       "machine=host.cccccccccccccccccccccccccccccccc boot=fedcba9876543210fedcba9876543210 "
       "pidns=4026531836 pid=4321 start=987654321",
       "host.cccccccccccccccccccccccccccccccc-fedcba9876543210fedcba9876543210-4026531836-4321-"
       "987654321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    id.machineId = c.machineId;
    const std::string text = IdentityText(id);
    EXPECT_EQ(text, c.text);
    // An identity read from a file may end in either kind of line end or in none; IdentityText
    // itself writes none.
    for (const std::string& form : {text, text + "\r\n", text + "\n"}) {
      ProcessIdentity back;
      ASSERT_TRUE(ParseIdentity(form, &back)) << form;
      // Comparing the texts covers the five fields at once, since the text names each of them.
      EXPECT_EQ(IdentityText(back), text);
    }
    const std::string part = IdentityFileNamePart(id);
    EXPECT_EQ(part, c.part);
    ProcessIdentity back;
    ASSERT_TRUE(ParseIdentityFileNamePart(part, &back));
    EXPECT_EQ(IdentityText(back), text);
  }
}

TEST(ProcessIdentity, OlderFormsWithoutANamespaceStillParse) {
  struct Case {
    const char* name;
    const char* text;
    const char* part;  // nullptr: no file name of that kind was written
    const char* machineId;
  };
  // Without a pidns field the namespace becomes 0, which stands for not known. The file name then
  // has four parts instead of five: "ab-cd-12-34" gives machine ab, boot cd, pid 12 and start 34.
  const Case cases[] = {
      {"a machine id", "machine=ab boot=cd pid=12 start=34\r\n", "ab-cd-12-34", "ab"},
      {"a host without one", "machine= boot=cd pid=12 start=34", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessIdentity id;
    ASSERT_TRUE(ParseIdentity(c.text, &id));
    EXPECT_EQ(id.machineId, c.machineId);
    EXPECT_EQ(id.bootId, "cd");
    EXPECT_EQ(id.pidNamespace, 0u);
    EXPECT_EQ(id.pid, 12);
    EXPECT_EQ(id.startTicks, 34u);
    if (c.part == nullptr) continue;
    ProcessIdentity fromName;
    ASSERT_TRUE(ParseIdentityFileNamePart(c.part, &fromName));
    EXPECT_EQ(IdentityText(fromName), IdentityText(id));
  }
}

TEST(ProcessIdentity, MalformedFormsAreRefused) {
  // Most rows change one thing in a text that would parse, such as "machine=ab boot=cd pid=1
  // start=2". The first row with pidns has a valid number in the wrong place: it belongs between
  // boot and pid.
  const char* texts[] = {
      "",
      "machine=ab boot=cd pid=1",                          // no start
      "machine=ab boot=cd pid=1 start=2 extra=3",          // more than an identity
      "boot=cd machine=ab pid=1 start=2",                  // fields out of order
      "machine=ab boot=cd pid=1 pidns=5 start=2",
      "machine=xy boot=cd pid=1 start=2",                  // not hex
      "machine=host.ab boot=cd pid=1 start=2",             // a host-name id too short
      "machine=HOST.cccccccccccccccccccccccccccccccc boot=cd pid=1 start=2",
      "machine=ab boot= pid=1 start=2",                    // no boot id
      "machine=ab boot=cd pidns= pid=1 start=2",           // an empty namespace
      "machine=ab boot=cd pidns=x pid=1 start=2",
      "machine=ab boot=cd pid=0 start=2",                  // no process 0
      "machine=ab boot=cd pid=-1 start=2",
      "machine=ab boot=cd pid=2147483648 start=2",         // more than a pid_t holds
      "machine=ab boot=cd pid=1 start=2x",
      "machine=ab  boot=cd pid=1 start=2",                 // two blanks
      "FDSCAN",                                            // a mailer's semaphore text
  };
  for (const char* text : texts) {
    ProcessIdentity id;
    EXPECT_FALSE(ParseIdentity(text, &id)) << text;
  }
  // A name has four parts, or five with a namespace; "ab-cd-1" has three and "ab-cd-1-2-3-4" has
  // six. The count alone is not enough: "ab--1-2" has four, but its boot id is empty. "-cd-1-2" is
  // refused although the text form accepts an empty machine id.
  const char* parts[] = {"",           "ab-cd-1",      "ab-cd-1-2-3-4", "ab-cd-x-2",
                         "AB-cd-1-2",  "ab--1-2",      "ab-cd-1-",      "-ab-cd-1-2",
                         "ab-cd--1-2", "ab-cd-x-1-2",  "host.ab-cd-1-2", "-cd-1-2"};
  for (const char* part : parts) {
    ProcessIdentity id;
    EXPECT_FALSE(ParseIdentityFileNamePart(part, &id)) << part;
  }
}

// Whether the host's identity or a host-name one is this process's: the
// cases of IdentityIsStale for each.
TEST_F(IdentityFiles, StaleOnlyForThisMachinesGoneWriters) {
  for (const bool hostNameId : {false, true}) {
    SCOPED_TRACE(hostNameId ? "a host-name id" : "a machine id");
    // The second round needs this: the file written in the first would otherwise still supply a
    // machine id. In the first round there is nothing to remove, which is no error.
    fs::remove(tree_.Host("etc-machine-id"));
    if (!hostNameId) tree_.WriteFile("etc-machine-id", std::string(kSomeMachineId) + "\n");
    ForgetOwnIdentity();
    // The expected results below depend on the kind of id, so the round stops if the wrong source
    // was used.
    ASSERT_EQ(OwnMachineIdSource() == MachineIdSource::kHostName, hostNameId);

    Sleeper running;
    ASSERT_GT(running.pid, 0);
    // Both identities are taken while their processes run. One process then ends and the other
    // lives until the end of this round, when its destructor kills it.
    const ProcessIdentity alive = IdentityOf(running.pid);
    Sleeper ended;
    ASSERT_GT(ended.pid, 0);
    const ProcessIdentity gone = IdentityOf(ended.pid);
    ended.End();

    // The variants start from the identity that would give the opposite answer without the change.
    // otherBoot names a running process, so only the boot can make it stale; otherNamespace names
    // an ended one, so only the namespace can keep it from being stale.
    ProcessIdentity otherBoot = alive;
    otherBoot.bootId = "00000000000000000000000000000000";
    ProcessIdentity otherStart = alive;
    // The same pid with another start time means that the number now belongs to a later process
    // and the writer is gone.
    otherStart.startTicks += 1;
    ProcessIdentity ownOtherStart = OwnIdentity();
    ownOtherStart.startTicks += 1;
    ProcessIdentity olderForm = gone;  // written before identities named the namespace
    olderForm.pidNamespace = 0;
    ProcessIdentity otherNamespace = gone;
    otherNamespace.pidNamespace += 1;
    ProcessIdentity otherNamespaceStart = otherStart;
    otherNamespaceStart.pidNamespace += 1;
    ProcessIdentity otherMachine = gone;
    // The foreign id is also of the other kind: a machine id where this host goes by its name, and
    // a host-name id where it has a machine id.
    otherMachine.machineId = hostNameId ? std::string(kSomeMachineId)
                                        : std::string(kHostNameIdMarker) + std::string(32, 'a');
    ProcessIdentity otherMachineBoot = otherBoot;
    otherMachineBoot.machineId = otherMachine.machineId;
    ProcessIdentity noMachine = gone;  // an older identity of a host without a machine id
    noMachine.machineId.clear();

    struct Case {
      const char* name;
      ProcessIdentity identity;
      bool stale;
    };
    // A pid can be looked up only where it was given out, so another machine or namespace leaves
    // the answer at not stale, whatever runs here under that number. Another boot proves the
    // writer gone only if the machine is surely this one. A namespace of 0 does not stand in the
    // way: olderForm is still judged by its process.
    const Case cases[] = {
        {"this process", OwnIdentity(), false},
        {"a running process", alive, false},
        // Two machines of one host name share a host-name id, not a boot.
        {"another boot", otherBoot, !hostNameId},
        {"a reused process id", otherStart, true},
        {"this process id with another start", ownOtherStart, true},
        {"an ended process", gone, true},
        {"an ended process, older form", olderForm, true},
        {"another namespace's process id", otherNamespace, false},
        {"another namespace's reused process id", otherNamespaceStart, false},
        {"another machine's ended process", otherMachine, false},
        {"another machine's other boot", otherMachineBoot, false},
        {"no machine id", noMachine, false},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(IdentityIsStale(c.identity), c.stale) << c.name;
    }
  }
}

// A failed look at /proc/PID/stat tells nothing, except ESRCH (the process
// ended between the open and the read) and ENOENT where kill finds no
// process either.
TEST_F(IdentityFiles, FailedProcessLookUpIsNotKnownUnlessTheProcessIsGone) {
  Sleeper running;
  ASSERT_GT(running.pid, 0);
  const ProcessIdentity alive = IdentityOf(running.pid);
  Sleeper ended;
  ASSERT_GT(ended.pid, 0);
  const ProcessIdentity gone = IdentityOf(ended.pid);
  ended.End();
  OwnIdentity();  // read before the fault is planned

  struct Case {
    const char* name;
    int hostErrno;
    long readsBeforeFault;  // negative: the open fails
    // Refers to alive or gone above, which outlive the table.
    const ProcessIdentity& writer;
    bool stale;
  };
  // The rows pair a fault with a writer whose true state is known. EACCES leaves even the ended
  // process not stale, because nothing was learned about it. ENOENT gives both answers: the
  // running process is still found by kill, the ended one is not.
  const Case cases[] = {
      {"ESRCH at the read", ESRCH, 0, alive, true},
      {"EIO at the read", EIO, 0, alive, false},
      {"ENOMEM at the read", ENOMEM, 0, alive, false},
      {"EACCES at the open", EACCES, -1, alive, false},
      {"EACCES at the open of an ended process", EACCES, -1, gone, false},
      {"ESRCH at the open", ESRCH, -1, alive, true},
      {"ENOENT at the open of a hidden process", ENOENT, -1, alive, false},
      {"ENOENT at the open of an ended process", ENOENT, -1, gone, true},
  };
  for (const Case& c : cases) {
    // With 0 the open succeeds and the first read fails; with -1 the open itself fails. The plan
    // is set anew for each row, and TearDown clears the last one.
    PlannedReadIoFault() = PlannedReadFault{"stat", c.hostErrno, c.readsBeforeFault};
    EXPECT_EQ(IdentityIsStale(c.writer), c.stale) << c.name;
  }
}

// A /proc without namespace links (an older kernel, a /proc of another
// kind): the process's namespace is not known, its identities say 0, and
// they are judged by the process id alone, as before namespaces were told.
TEST_F(IdentityFiles, WithoutANamespaceLinkTheProcessIdJudgesAlone) {
  Sleeper running;
  ASSERT_GT(running.pid, 0);
  Sleeper ended;
  ASSERT_GT(ended.pid, 0);
  // End sets the pid to -1, so the number is saved first.
  const pid_t endedPid = ended.pid;
  ended.End();
  // An empty folder takes the place of /proc, so the namespace link is missing while getpid still
  // gives the pid.
  tree_.MakeDir("proc");
  HostIdentitySources().procFolder = tree_.Host("proc");
  ForgetOwnIdentity();
  const ProcessIdentity& own = OwnIdentity();
  EXPECT_EQ(own.pidNamespace, 0u);
  EXPECT_EQ(own.pid, getpid());
  // The copy keeps this process's start time under the child's pid and must still not be stale,
  // which shows that the start time is not compared here.
  ProcessIdentity alive = own;
  alive.pid = running.pid;
  ProcessIdentity gone = own;
  gone.pid = endedPid;
  // The writer's namespace is known but this process's is not, so the two cannot be matched and
  // the unused pid proves nothing.
  ProcessIdentity goneElsewhere = gone;  // a writer that knew its namespace
  goneElsewhere.pidNamespace = 4026531836;
  EXPECT_FALSE(IdentityIsStale(own));
  EXPECT_FALSE(IdentityIsStale(alive));
  EXPECT_TRUE(IdentityIsStale(gone));
  EXPECT_FALSE(IdentityIsStale(goneElsewhere));
}

TEST_F(IdentityFiles, UnreadableBootIdMakesNothingStale) {
  Sleeper ended;
  ASSERT_GT(ended.pid, 0);
  const ProcessIdentity gone = IdentityOf(ended.pid);
  ended.End();
  // Shows first that this identity is stale while the boot id can be read, so the opposite answer
  // below comes from the missing boot id alone.
  ASSERT_TRUE(IdentityIsStale(gone));
  // Nothing creates this file in the tree, so reading it fails. With its own boot unknown, the
  // process cannot tell whether the pid was given out in this boot, and the ended writer is no
  // longer called stale.
  HostIdentitySources().bootIdFile = tree_.Host("no-boot-id");
  ForgetOwnIdentity();
  EXPECT_EQ(OwnIdentity().bootId, "");
  EXPECT_FALSE(IdentityIsStale(gone));
}

}  // namespace
