// Whole runs of the built program in which a SEND folder, a file in it, a
// template or a template list cannot be read, made with strace's fault
// injection on that one path (-P): each is reported once with "!", its
// path and the reason, nothing of it passes for "no work", and the rest of
// the run goes on.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support_files/log_lines.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace fs = std::filesystem;

namespace {

// The sanitizer build's leak check cannot run under ptrace.
constexpr const char* kNoLeakCheckUnderTrace = "ASAN_OPTIONS=detect_leaks=0";

bool StraceWorks() {
  static const bool works =
      RunProcess({"strace", "-qq", "-o", "/dev/null", "true"}, "/", {}).exitCode == 0;
  return works;
}

class UnreadableRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTree();
    if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  }

  void MakeTree() const {
    tree_.UseLanguageFile();
    tree_.MakeDir("netmail");
    tree_.WriteFile("out/a.txt", "a");
    tree_.WriteFile("files/b.txt", "b");
    tree_.WriteFile("files/c.txt", "c");
    tree_.WriteFile("tpl/t.tpl", "Hello %TO%\r\n");
    tree_.WriteFile("tpl/list.lst", "*.TXT C:\\TPL\\T.TPL\r\n");
  }

  // Runs the program over `config` with `faults` (strace -e inject=...) on
  // the host path `faulty` (relative to the tree) alone.
  ProcessResult Run(const std::string& config, const std::string& faulty,
                    const std::vector<std::string>& faults) const {
    tree_.WriteFile("NETATTCH.CFG", config);
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null",
                                     "-P", tree_.Host(faulty)};
    for (const std::string& fault : faults) {
      argv.push_back("-e");
      argv.push_back("inject=" + fault);
    }
    argv.push_back(BuiltProgram("netattach"));
    return RunProcess(argv, tree_.Host(),
                      {"NETATTACH_DRIVES=C=" + tree_.Host(), kNoLeakCheckUnderTrace});
  }

  std::vector<std::string> Log() const { return SplitLogLines(tree_.ReadFile("na.log")); }

  // The log lines with `mark` that hold `text`.
  std::vector<std::string> Marked(char mark, const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : Log()) {
      if (!line.empty() && line[0] == mark && line.find(text) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }

  // Where the first log line holding `text` is; -1 when none does.
  int LineOf(const std::string& text) const {
    const std::vector<std::string> lines = Log();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  size_t Messages() const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(tree_.Host("netmail"))) {
      if (entry.path().extension() == ".msg") ++count;
    }
    return count;
  }

  TempTree tree_;
};

constexpr const char* kHead = "LOGFILE C:\\NA.LOG\r\nNETMAIL C:\\NETMAIL\r\n";

// A folder that cannot be listed, or not even opened, is reported and never
// counted as empty; the readable folder after it is still sent.
TEST_F(UnreadableRunTest, UnreadableSendFolderIsReportedOnceAndTheOthersAreSent) {
  struct Case {
    const char* name;
    const char* fault;
    const char* reason;
  };
  const Case cases[] = {
      {"listing fails", "getdents64:error=EIO", "disk read error (100)"},
      {"open refused", "openat:error=EACCES", "file access denied (5)"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree_.Host("netmail"));
    tree_.MakeDir("netmail");
    fs::remove(tree_.Host("na.log"));
    const ProcessResult run = Run(std::string(kHead) + "SEND C:\\OUT 2:2/1 2:2/3\r\n"
                                                       "SEND C:\\FILES 2:2/1 2:2/3\r\n",
                                  "out", {c.fault});
    EXPECT_EQ(run.exitCode, 0) << c.name << run.errors;
    const std::vector<std::string> reports = Marked('!', "Cannot read \"C:\\OUT\\\"");
    ASSERT_EQ(reports.size(), 1u) << c.name << "\n" << tree_.ReadFile("na.log");
    EXPECT_TRUE(reports[0].ends_with(c.reason)) << c.name << ": " << reports[0];
    EXPECT_EQ(Messages(), 2u) << c.name;
  }
}

// Runs without strace.
class UnreadableByPermissionsTest : public UnreadableRunTest {
 protected:
  void SetUp() override { MakeTree(); }
};

// The same with a real refusal: a run as nobody over a folder whose
// permission bits keep nobody out (as root they would not).
TEST_F(UnreadableByPermissionsTest, FolderThatPermissionsKeepOutIsReported) {
  tree_.WriteFile("NETATTCH.CFG", std::string(kHead) + "SEND C:\\OUT 2:2/1 2:2/3\r\n"
                                                        "SEND C:\\FILES 2:2/1 2:2/3\r\n");
  fs::permissions(tree_.Host(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(tree_.Host())) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                       : fs::perms::all & ~fs::perms::owner_exec &
                                                             ~fs::perms::group_exec &
                                                             ~fs::perms::others_exec);
  }
  fs::permissions(tree_.Host("out"), fs::perms::owner_all);
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
  if (RunProcess({asNobody[0], asNobody[1], asNobody[2], asNobody[3], "true"}, "/", {})
          .exitCode != 0) {
    GTEST_SKIP() << "cannot run as nobody here";
  }
  std::vector<std::string> argv = asNobody;
  argv.push_back(BuiltProgram("netattach"));
  const ProcessResult run = RunProcess(argv, tree_.Host(), {"NETATTACH_DRIVES=C=" + tree_.Host()});
  fs::permissions(tree_.Host("out"), fs::perms::all);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Marked('!', "Cannot read \"C:\\OUT\\\": file access denied (5)").size(), 1u)
      << tree_.ReadFile("na.log");
  EXPECT_EQ(Messages(), 2u);
}

// With no readable folder that has work, the run still says so, after the
// report of the folder it could not read.
TEST_F(UnreadableRunTest, NoWorkComesAfterTheReport) {
  const ProcessResult run =
      Run(std::string(kHead) + "SEND C:\\OUT 2:2/1 2:2/3\r\n", "out", {"getdents64:error=EIO"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const int report = LineOf("Cannot read \"C:\\OUT\\\"");
  const int noWork = LineOf("No files waiting");
  ASSERT_GE(report, 0) << tree_.ReadFile("na.log");
  EXPECT_GT(noWork, report) << tree_.ReadFile("na.log");
  EXPECT_EQ(Messages(), 0u);
}

// The re-test of a file before its message: a stat that fails for another
// reason than a vanished file is reported, and the file is not sent.
TEST_F(UnreadableRunTest, FailedStatOfAFileIsReported) {
  const ProcessResult run = Run(std::string(kHead) + "SEND C:\\FILES 2:2/1 2:2/3\r\n",
                                "files/b.txt", {"statx:error=EIO"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Marked('!', "Cannot read \"C:\\FILES\\B.TXT\": disk read error (100)").size(), 1u)
      << tree_.ReadFile("na.log");
  EXPECT_EQ(Messages(), 1u);
}

// A template list's look-up of the sent file takes the answer of the
// re-test of the file just before: a stat that fails there cannot tell
// which line the file matches, so the file is reported and kept for a later
// run, never given another line's template, and the other file of the
// folder is sent.
TEST_F(UnreadableRunTest, FailedLookUpOfTheSentFileInAListKeepsTheFile) {
  const ProcessResult run =
      Run(std::string(kHead) + "SEND C:\\FILES 2:2/1 2:2/3 NORMAL @FIDONET @C:\\TPL\\LIST.LST\r\n",
          "files/b.txt", {"statx:error=EIO:when=1"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Marked('!', "Cannot read \"C:\\FILES\\B.TXT\": disk read error (100)").size(), 1u)
      << tree_.ReadFile("na.log");
  EXPECT_EQ(Messages(), 1u) << tree_.ReadFile("na.log");
}

// A template or list that exists but cannot be opened or read stops
// nothing: it is reported once, the files that would use it are kept for a
// later run, and the other SEND lines are sent.
TEST_F(UnreadableRunTest, UnreadableTemplateOrListIsReportedAndItsFilesKept) {
  struct Case {
    const char* name;
    const char* argument;  // the SEND line's template word
    const char* faulty;    // the file that cannot be read
    const char* fault;
    const char* reason;
  };
  const Case cases[] = {
      {"template open refused", "C:\\TPL\\T.TPL", "tpl/t.tpl", "openat:error=EACCES",
       "\"C:\\TPL\\T.TPL\": file access denied (5)"},
      {"template read fails", "C:\\TPL\\T.TPL", "tpl/t.tpl", "read:error=EIO",
       "\"C:\\TPL\\T.TPL\": disk read error (100)"},
      {"list open refused", "@C:\\TPL\\LIST.LST", "tpl/list.lst", "openat:error=EACCES",
       "\"C:\\TPL\\LIST.LST\": file access denied (5)"},
      {"list read fails", "@C:\\TPL\\LIST.LST", "tpl/list.lst", "read:error=EIO",
       "\"C:\\TPL\\LIST.LST\": disk read error (100)"},
  };
  for (const Case& c : cases) {
    fs::remove_all(tree_.Host("netmail"));
    tree_.MakeDir("netmail");
    fs::remove(tree_.Host("na.log"));
    const ProcessResult run =
        Run(std::string(kHead) + "SEND C:\\FILES 2:2/1 2:2/3 NORMAL @FIDONET " + c.argument +
                "\r\nSEND C:\\OUT 2:2/1 2:2/3\r\n",
            c.faulty, {c.fault});
    EXPECT_EQ(run.exitCode, 0) << c.name << run.errors;
    EXPECT_EQ(Marked('!', std::string("Cannot read ") + c.reason).size(), 1u)
        << c.name << "\n" << tree_.ReadFile("na.log");
    EXPECT_EQ(Messages(), 1u) << c.name << ": only C:\\OUT\\A.TXT is sent";
  }
}

}  // namespace
