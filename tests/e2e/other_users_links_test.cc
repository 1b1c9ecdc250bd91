// Whole runs as root beside a user who owns part of the tree: a link that
// user planted in their own folder steers neither where the run writes (the
// log, the netmail folder, the semaphore folder) nor what it attaches or
// reads into a message (SEND folders, their files, templates and template
// lists), while root's own links and the running user's links are followed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr char kSecret[] = "root only: the shadow file's bytes";

// The tree: "theirs" belongs to nobody, "secret" is root's alone and holds
// a root-only file and a file a SEND folder through a link would attach.
class OtherUsersLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
    tree.UseLanguageFile();
    for (const char* dir : {"netmail", "sema", "out", "secret", "theirs"}) tree.MakeDir(dir);
    fs::permissions(tree.Host("secret"), fs::perms::owner_all);
    tree.WriteFile("secret/shadow.txt", kSecret);
    fs::permissions(tree.Host("secret/shadow.txt"), fs::perms::owner_read);
    ASSERT_EQ(chown(tree.Host("theirs").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
    tree.WriteFile("out/a.txt", "a file to send");
  }

  // A link `relative` to `target`, owned by `owner`.
  void Link(const std::string& relative, const std::string& target, uid_t owner) {
    fs::create_symlink(target, tree.Host(relative));
    ASSERT_EQ(lchown(tree.Host(relative).c_str(), owner, static_cast<gid_t>(-1)), 0);
  }

  ProcessResult Run(const std::string& config) {
    tree.WriteFile("NETATTCH.CFG", config);
    return RunProcess({BuiltProgram("netattach")}, tree.Host(),
                      {"NETATTACH_DRIVES=C=" + tree.Host()});
  }

  // The names in the host folder `relative`.
  std::set<std::string> Entries(const std::string& relative) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree.Host(relative))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The subjects of the messages in the folder `relative`; each body is
  // checked for the secret's bytes.
  std::set<std::string> Subjects(const std::string& relative) const {
    std::set<std::string> subjects;
    for (const std::string& name : Entries(relative)) {
      const std::string bytes = tree.ReadFile(relative + "/" + name);
      EXPECT_EQ(bytes.find(kSecret), std::string::npos) << name;
      if (bytes.size() > 144) subjects.insert(std::string(bytes.c_str() + 72));
    }
    return subjects;
  }

  // Whether `text` (code page 437) was shown.
  static bool Shown(const ProcessResult& run, const std::string& text) {
    return run.output.find(platform::Cp437ToUtf8(text)) != std::string::npos;
  }

  // The refusal of `path` through the link `link` (below the tree) of nobody.
  std::string Refusal(const std::string& path, const std::string& link) const {
    return support::LanguageString(support::kLangLinkRefused) + " \"" + path +
           "\": " + tree.Host(link) + " (owner nobody, uid 65534)";
  }

  // The mark of the log line that ends with `text`; 0 when there is none.
  char LogMark(const std::string& log, const std::string& text) const {
    const size_t at = log.find("  " + text + "\r\n");
    if (at == std::string::npos) return 0;
    return log[log.rfind('\n', at) + 1];
  }

  TempTree tree;
};

const std::string kHead = "FRONTDOOR\r\nCREATESEM\r\nSEMAPHORE C:\\SEMA\r\n";

TEST_F(OtherUsersLinks, ALogFolderSwappedForTheirLinkGetsNoLogAndTheRunGoesOn) {
  Link("theirs/LOGS", "../secret", kNobody);
  const ProcessResult run =
      Run(kHead + "LOGFILE C:\\THEIRS\\LOGS\\NA.LOG\r\nNETMAIL C:\\NETMAIL\r\n"
                  "SEND C:\\OUT 2:2/1 2:2/3\r\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Entries("secret"), std::set<std::string>{"shadow.txt"});
  EXPECT_TRUE(Shown(run, support::LanguageString(support::kLangLogUnusable) +
                             " \"C:\\THEIRS\\LOGS\\NA.LOG\": " + tree.Host("theirs/LOGS") +
                             " (owner nobody, uid 65534)"))
      << run.output;
  EXPECT_EQ(Subjects("netmail"), std::set<std::string>{"C:\\OUT\\A.TXT"});
}

TEST_F(OtherUsersLinks, ANetmailFolderThroughTheirLinkStopsTheRun) {
  Link("theirs/NETMAIL", "../secret", kNobody);
  const ProcessResult run =
      Run(kHead + "LOGFILE C:\\NA.LOG\r\nNETMAIL C:\\THEIRS\\NETMAIL\r\n"
                  "SEND C:\\OUT 2:2/1 2:2/3\r\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Entries("secret"), std::set<std::string>{"shadow.txt"});
  EXPECT_TRUE(Entries("sema").empty()) << "no semaphore raised, no rescan asked for";
  const std::string refusal = Refusal("C:\\THEIRS\\NETMAIL\\", "theirs/NETMAIL");
  EXPECT_TRUE(Shown(run, refusal)) << run.output;
  EXPECT_FALSE(Shown(run, support::LanguageString(support::kLangNetmailMissing))) << run.output;
  EXPECT_EQ(LogMark(tree.ReadFile("na.log"), refusal), '!') << tree.ReadFile("na.log");
}

TEST_F(OtherUsersLinks, ASemaphoreFolderThroughTheirLinkEndsTheWaitWithNothingSent) {
  Link("theirs/SEMA", "../secret", kNobody);
  const ProcessResult run =
      Run("FRONTDOOR\r\nCREATESEM\r\nSEMAPHORE C:\\THEIRS\\SEMA\r\nLOGFILE C:\\NA.LOG\r\n"
          "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT 2:2/1 2:2/3\r\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Entries("secret"), std::set<std::string>{"shadow.txt"});
  EXPECT_TRUE(Entries("netmail").empty());
  const std::string log = tree.ReadFile("na.log");
  EXPECT_EQ(LogMark(log, Refusal("C:\\THEIRS\\SEMA\\", "theirs/SEMA")), '!') << log;
  EXPECT_EQ(log.find(support::LanguageString(support::kLangSemaphoreFailure)), std::string::npos)
      << log;
}

TEST_F(OtherUsersLinks, NothingReachedThroughTheirLinksIsAttachedOrRead) {
  tree.MakeDir("theirs/out");
  ASSERT_EQ(chown(tree.Host("theirs/out").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  tree.WriteFile("theirs/out/b.txt", "their own file");
  Link("theirs/out/SHADOW.TXT", tree.Host("secret/shadow.txt"), kNobody);
  Link("theirs/SECRET", "../secret", kNobody);
  Link("theirs/TPL.TXT", "../secret/shadow.txt", kNobody);
  tree.WriteFile("secret/select.lst", "*.* C:\\OUT\\PLAIN.TPL\r\n");
  Link("theirs/SELECT.LST", "../secret/select.lst", kNobody);
  tree.WriteFile("sel.lst", "*.* C:\\THEIRS\\TPL.TXT\r\n");
  const ProcessResult run =
      Run(kHead + "LOGFILE C:\\NA.LOG\r\nNETMAIL C:\\NETMAIL\r\n"
                  "SEND C:\\THEIRS\\OUT 2:2/1 2:2/3\r\n"
                  "SEND C:\\THEIRS\\SECRET 2:2/1 2:2/4\r\n"
                  "SEND C:\\OUT 2:2/1 2:2/5 NORMAL @fidonet C:\\THEIRS\\TPL.TXT\r\n"
                  "SEND C:\\OUT 2:2/1 2:2/6 NORMAL @fidonet @C:\\THEIRS\\SELECT.LST\r\n"
                  "SEND C:\\OUT 2:2/1 2:2/7 NORMAL @fidonet @C:\\SEL.LST\r\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Only their own plain file and ours; each message of ours without a body.
  EXPECT_EQ(Subjects("netmail"),
            (std::set<std::string>{"C:\\THEIRS\\OUT\\B.TXT", "C:\\OUT\\A.TXT"}));
  const std::string log = tree.ReadFile("na.log");
  const struct {
    const char* path;
    const char* link;
  } refused[] = {
      {"C:\\THEIRS\\OUT\\SHADOW.TXT", "theirs/out/SHADOW.TXT"},
      {"C:\\THEIRS\\SECRET\\", "theirs/SECRET"},
      {"C:\\THEIRS\\TPL.TXT", "theirs/TPL.TXT"},
      {"C:\\THEIRS\\SELECT.LST", "theirs/SELECT.LST"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(LogMark(log, Refusal(r.path, r.link)), '?') << r.path << "\n" << log;
  }
}

TEST_F(OtherUsersLinks, RootsLinksAndTheRunningUsersOwnAreFollowed) {
  // Root's /srv -> /data, and links of the running user (root here) in the
  // user's folder.
  tree.MakeDir("data");
  tree.MakeDir("data/netmail");
  Link("srv", "data", 0);
  tree.MakeDir("theirs/out");
  tree.WriteFile("theirs/out/c.txt", "a file behind root's link");
  tree.WriteFile("theirs/plain.tpl", "Body line\r\n");
  Link("theirs/OUTLINK", "out", 0);
  Link("theirs/TPL.TXT", "plain.tpl", 0);
  Link("theirs/LOGS", "../secret", 0);
  const ProcessResult run =
      Run(kHead + "LOGFILE C:\\THEIRS\\LOGS\\NA.LOG\r\nNETMAIL C:\\SRV\\NETMAIL\r\n"
                  "SEND C:\\THEIRS\\OUTLINK 2:2/1 2:2/3 NORMAL @fidonet C:\\THEIRS\\TPL.TXT\r\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Subjects("data/netmail"), std::set<std::string>{"C:\\THEIRS\\OUTLINK\\C.TXT"});
  EXPECT_TRUE(tree.Exists("secret/na.log")) << run.output;
  bool bodyRead = false;
  for (const std::string& name : Entries("data/netmail")) {
    bodyRead = bodyRead || tree.ReadFile("data/netmail/" + name).find("Body line") !=
                               std::string::npos;
  }
  EXPECT_TRUE(bodyRead);
  EXPECT_FALSE(Shown(run, support::LanguageString(support::kLangLinkRefused))) << run.output;
}

}  // namespace

namespace {

TEST_F(OtherUsersLinks, CheckGivesEachRefusedLinkAsAFindingWithItsMend) {
  Link("theirs/NETMAIL", "../secret", kNobody);
  Link("theirs/OUT", "../secret", kNobody);
  Link("theirs/MINE", "../out", 0);
  tree.WriteFile("NETATTCH.CFG", kHead + "NETMAIL C:\\THEIRS\\NETMAIL\r\n"
                                         "SEND C:\\THEIRS\\OUT 2:2/1 2:2/3\r\n"
                                         "SEND C:\\THEIRS\\MINE 2:2/1 2:2/3\r\n");
  const ProcessResult run = RunProcess({BuiltProgram("netattach"), "--check"}, tree.Host(),
                                       {"NETATTACH_DRIVES=C=" + tree.Host()});
  EXPECT_EQ(run.exitCode, 66) << "a run would stop on the netmail folder\n" << run.output;
  EXPECT_NE(run.output.find("a run stops here, on the link"), std::string::npos) << run.output;
  for (const char* link : {"theirs/NETMAIL", "theirs/OUT"}) {
    const std::string finding = "another user's link " + tree.Host(link) +
                                " (owner nobody, uid 65534), which a run refuses; mend: chown -h";
    EXPECT_NE(run.output.find(finding), std::string::npos) << link << "\n" << run.output;
    EXPECT_NE(run.output.find("chown -h root '" + tree.Host(link) + "'"), std::string::npos)
        << run.output;
  }
  EXPECT_EQ(run.output.find(tree.Host("theirs/MINE") + " (owner"), std::string::npos)
      << run.output;
}

}  // namespace
