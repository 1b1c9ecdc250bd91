// The options of both built programs over a real tree that a run would
// change (files to send, a log, semaphores to raise): --version and --help
// print their text and leave the tree byte for byte as it was; any other
// argument prints the usage on standard error, exits 64 and does nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support_files/host_files.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"
#include "support_files/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* outputStart;  // standard output begins with this
  const char* errorsStart;  // standard error begins with this
};

const OptionCase kCases[] = {
    {"version", {"--version"}, 0, "NetAttach-FA 1.00", ""},
    {"help", {"--help"}, 0, "NetAttach-FA 1.00", ""},
    {"short_help",
     {"-h"},
     64,
     "",
     "PROG: unknown argument \"-h\"\nUsage: PROG [--check | --help | --purge-sent | --version]\n"},
    {"case_differs", {"--VERSION"}, 64, "", "PROG: unknown argument \"--VERSION\"\n"},
    {"empty_argument", {""}, 64, "", "PROG: unknown argument \"\"\n"},
    {"plain_word", {"run"}, 64, "", "PROG: unknown argument \"run\"\n"},
    {"option_and_word", {"--version", "now"}, 64, "", "PROG: unknown argument \"now\"\n"},
    {"two_options", {"--help", "--version"}, 64, "", "PROG: one option at a time\nUsage: "},
};

// PROG in `pattern` stands for the program's name.
std::string WithProgram(std::string pattern, const std::string& program) {
  for (size_t at; (at = pattern.find("PROG")) != std::string::npos;) {
    pattern.replace(at, 4, program);
  }
  return pattern;
}

class OptionsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    tree_.WriteFile("OUT/NODE3/FILES.LST", "files");
    tree_.WriteFile("OUT/NODE3/NODES.ZIP", "nodes");
    tree_.MakeDir("NETMAIL");
    tree_.MakeDir("SEMA");
    tree_.WriteFile("SEMA/FDRESCAN.NOW", "");
    tree_.WriteFile("NETATTCH.CFG",
                    "LOGFILE C:\\NETATTCH.LOG\r\nFRONTDOOR\r\nCREATESEM\r\nSEMAPHORE C:\\SEMA\r\n"
                    "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH\r\n");
    fs::copy_file(BuiltLanguageFile(), tree_.Host("TQSTR.DAT"));
  }

  ProcessResult Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {BuiltProgram(GetParam())};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, tree_.Host(), {"NETATTACH_DRIVES=C=" + tree_.Host()});
  }

  TempTree tree_;
};

TEST_P(OptionsTest, OptionsPrintTheirTextAndTouchNothing) {
  const std::string program = GetParam();
  const std::string version =
      program == "netattach-286" ? "NetAttach-FA 1.00/i286\n" : "NetAttach-FA 1.00\n";
  const auto before = Snapshot(tree_.Host());

  for (const OptionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    EXPECT_EQ(run.output.rfind(c.outputStart, 0), 0u) << run.output;
    EXPECT_EQ(run.errors.rfind(WithProgram(c.errorsStart, program), 0), 0u) << run.errors;
    if (c.exitCode != 0) {
      EXPECT_EQ(run.output, "");
      EXPECT_TRUE(Contains(run.errors, "'" + program + " --help' lists")) << run.errors;
    }
    EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "");
  }

  EXPECT_EQ(Run({"--version"}).output, version);

  // The help names every input and outcome a sysop has to know about.
  const std::string help = Run({"--help"}).output;
  EXPECT_TRUE(Contains(help, "Usage: " + program +
                                  " [--check | --help | --purge-sent | --version]\n"))
      << help;
  for (const char* item : {"NETATTCH.CFG", "TQSTR.DAT", "NETATTACH_DRIVES", "FD, FDOPT",
                           "IM, IMOPT", "TASK", "TZUTC", "\n  64 ", "\n  66 ", "\n  75 ",
                           "\n  78 ", "\n  1 ", "\n  0 ", "--check",
                           "--purge-sent ends with the codes of a run"}) {
    EXPECT_TRUE(Contains(help, item)) << item << "\n" << help;
  }
  // Its last line points to the manual page.
  const std::string pointer = "\n\nSee netattach(1).\n";
  EXPECT_TRUE(help.size() > pointer.size() &&
              help.compare(help.size() - pointer.size(), pointer.size(), pointer) == 0)
      << help;

  // The same tree without arguments is a run that changes it.
  const ProcessResult run = Run({});
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_TRUE(tree_.Exists("NETMAIL/1.msg"));
  EXPECT_NE(Changes(before, Snapshot(tree_.Host())), "");
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, OptionsTest, ::testing::Values("netattach", "netattach-286"),
                         [](const auto& info) {
                           return std::string(info.param) == "netattach" ? "netattach"
                                                                         : "netattach286";
                         });

}  // namespace
