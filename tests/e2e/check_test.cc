// `netattach --check` over real trees: each finding from a small
// configuration with its exit code, a clean one giving 0; the tree left byte
// for byte as it was; and its list of what would be attached equal to what
// the next run attaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/string_numbers.h"
#include "support_files/host_files.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"
#include "support_files/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;

// The configuration lines joined as a DOS text file.
std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A tree with a netmail and a semaphore folder (the mailer's FDSCAN.0 set in
// it), a SEND folder with a file, a template, a template list naming a
// template that is not there, a folder of a name DOS cannot write, a folder
// holding a file DOS cannot name, a file whose DOS path is 74 characters and
// a netmail folder whose DOS path is 49.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("NETMAIL");
    tree_.MakeDir("N/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/NETMAIL");
    tree_.WriteFile("SEMA/FDSCAN.0", "");
    tree_.WriteFile("OUT/NODE3/FILES.LST", "files");
    tree_.WriteFile("PLAIN.TPL", "Attached: %FILE%\r");
    tree_.WriteFile("LIST.LST", "*.* C:\\GONE.TPL\r");
    tree_.WriteFile("OUT/longfolder.name/A.TXT", "a");
    tree_.WriteFile("OUT/STRAY/Release Notes.pdf", "notes");
    tree_.WriteFile("OUT/STRAY/B.TXT", "b");
    tree_.WriteFile("DEEP/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/LONGNAME.TXT", "x");
    fs::copy_file(BuiltLanguageFile(), tree_.Host("TQSTR.DAT"));
  }

  ProcessResult Check() const {
    return RunProcess({BuiltProgram("netattach"), "--check"}, tree_.Host(),
                      {"NETATTACH_DRIVES=C=" + tree_.Host()});
  }

  TempTree tree_;
};

constexpr const char* kNetmail = "NETMAIL C:\\NETMAIL";
constexpr const char* kGoodSend = "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL";

struct CheckCase {
  const char* name;
  std::vector<std::string> config;  // the configuration's lines; none: no file
  int exitCode;
  const char* summary;  // the last line begins with this
  const char* shown;    // the output holds this ("" for nothing more)
};

const CheckCase kCases[] = {
    {"clean", {kNetmail, kGoodSend}, 0, "0 findings, 0 notes", "would attach C:\\OUT\\NODE3\\FILES.LST"},
    {"plain comment", {"SEE the manual for the keywords", kNetmail, kGoodSend}, 0,
     "0 findings, 0 notes", "line 1: comment"},
    {"misspelt SEND", {kNetmail, "SNED C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH"}, 78, "1 finding,",
     "\"SNED\" looks like the keyword SEND, but the line is a comment"},
    {"misspelt SEMAPHORE", {"SEMAPHOR C:\\SEMA", kNetmail, kGoodSend}, 78, "1 finding,",
     "\"SEMAPHOR\" looks like the keyword SEMAPHORE"},
    {"misspelt CREATESEM", {"CREATSEM", kNetmail, kGoodSend}, 78, "1 finding,",
     "\"CREATSEM\" looks like the keyword CREATESEM"},
    {"misspelt FRONTDOOR", {"FRONTDOR", kNetmail, kGoodSend}, 78, "1 finding,",
     "\"FRONTDOR\" looks like the keyword FRONTDOOR"},
    {"keyword after a blank", {" FRONTDOOR", kNetmail, kGoodSend}, 78, "1 finding,",
     "the keyword FRONTDOOR does not begin in column 1"},
    {"SEND and a TAB", {kNetmail, "SEND\tC:\\OUT\\NODE3 2:2/1 2:2/3 CRASH"}, 78, "1 finding,",
     "SEND is not followed by a blank, so the line is a comment"},
    {"TAB inside a SEND line",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet\tC:\\PLAIN.TPL"}, 78,
     "1 finding,", "a TAB is part of a word"},
    {"address without zone", {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78, "1 finding,", "the destination address 2/3 has no zone; it is read as 0:2/3"},
    {"flavour that counts as normal",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 FAST @fidonet C:\\PLAIN.TPL"}, 78, "1 finding,",
     "the flavour FAST is none of CRASH, HOLD, DIRECT, IMMEDIATE, NORMAL"},
    {"template where the domain goes", {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH C:\\PLAIN.TPL"},
     78, "1 finding,", "the domain C:\\PLAIN.TPL has no \"@\""},
    {"SEND above NETMAIL", {kGoodSend, kNetmail}, 78, "1 finding,",
     "the line stands above the NETMAIL line; a run skips it"},
    {"no NETMAIL line", {kGoodSend}, 78, "2 findings,", "no NETMAIL line; a run sends nothing"},
    {"missing netmail folder", {"NETMAIL C:\\NOWHERE", kGoodSend}, 66, "1 finding,",
     "C:\\NOWHERE is " /* the host path behind it */},
    {"netmail folder over 40", {"NETMAIL C:\\N\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\NETMAIL", kGoodSend},
     66, "1 finding,", "more than 40; a run stops as if it were missing"},
    {"missing semaphore folder", {"SEMAPHORE C:\\NOSEMA", kNetmail, kGoodSend}, 78, "1 finding,",
     "the semaphore folder is missing"},
    {"semaphore folder over 40",
     {"SEMAPHORE C:\\SEMA\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH", kNetmail, kGoodSend}, 78,
     "2 findings,", "more than 40; a run refuses the line"},
    {"missing SEND folder", {kNetmail, "SEND C:\\OUT\\NODE9 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78, "1 finding,", "  C:\\OUT\\NODE9 is "},
    {"missing folder on the way",
     {kNetmail, "SEND C:\\IN\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"}, 78, "1 finding,",
     "holds no folder IN"},
    {"missing template", {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\NONE.TPL"}, 78,
     "1 finding,", "the template is missing; the messages get no text"},
    {"list names a missing template",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet @LIST.LST"}, 78, "1 finding,",
     "the list gives FILES.LST the template C:\\GONE.TPL"},
    {"attached path over 71",
     {kNetmail,
      "SEND C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF 2:2/1 2:2/3 CRASH "
      "@fidonet C:\\PLAIN.TPL"},
     78, "1 finding,", "LONGNAME.TXT has more than 71 characters; a run does not attach it"},
    {"folder DOS cannot name",
     {kNetmail, "SEND C:\\OUT\\longfolder.name 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"}, 78,
     "1 finding,", "DOS cannot name the folder LONGFOLDER.NAME"},
    {"stray file DOS cannot name is a note",
     {kNetmail, "SEND C:\\OUT\\STRAY 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"}, 0,
     "0 findings, 1 note", "note: DOS cannot name the file C:\\OUT\\STRAY\\Release Notes.pdf"},
    {"mailer semaphore set now is a note",
     {"FRONTDOOR", "SEMAPHORE C:\\SEMA", kNetmail, kGoodSend}, 0, "0 findings, 1 note",
     "note: the mailer's semaphore C:\\SEMA\\FDSCAN.0 is set"},
    {"no configuration file", {}, 66, "NETATTCH.CFG: not there; a run stops", ""},
};

TEST_F(CheckTest, EachFindingWithItsExitCodeAndTheTreeUntouched) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove(tree_.Host("NETATTCH.CFG"));
    if (!c.config.empty()) tree_.WriteFile("NETATTCH.CFG", DosText(c.config));
    const auto before = Snapshot(tree_.Host());
    const ProcessResult run = Check();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    const std::string& out = run.output;
    ASSERT_FALSE(out.empty());
    const size_t last = out.rfind('\n', out.size() - 2);
    const std::string summary = out.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(summary.rfind(c.summary, 0), 0u) << out;
    EXPECT_TRUE(Contains(out, c.shown)) << out;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "");
  }
}

TEST_F(CheckTest, AnUnusableLanguageFileStopsARun) {
  tree_.WriteFile("NETATTCH.CFG", DosText({kNetmail, kGoodSend}));
  tree_.WriteFile("TQSTR.DAT", "not a language file");
  const ProcessResult run = Check();
  EXPECT_EQ(run.exitCode, 66) << run.output;
  EXPECT_TRUE(Contains(run.output, "TQSTR.DAT: cannot be used as the language file")) << run.output;
  // The configuration is still explained.
  EXPECT_TRUE(Contains(run.output, "would attach C:\\OUT\\NODE3\\FILES.LST")) << run.output;
}

// A language file without the texts from 66 on (its extension's marker
// wiped, as in a file of an older build) still serves a run: a note.
TEST_F(CheckTest, ALanguageFileWithoutTheNewerTextsIsANote) {
  tree_.WriteFile("NETATTCH.CFG", DosText({kNetmail, kGoodSend}));
  std::string older = tree_.ReadFile("TQSTR.DAT");
  older.replace(2, 4, 4, '\0');
  tree_.WriteFile("TQSTR.DAT", older);
  const ProcessResult run = Check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string note =
      "TQSTR.DAT: the language file\n  note: TQSTR.DAT lacks " +
      std::to_string(kLangStringNumberEnd - 66) +
      " of the texts from number 66 on; they show in English, marked \"[en] \".";
  EXPECT_TRUE(Contains(run.output, note)) << run.output;
  EXPECT_TRUE(Contains(run.output, "0 findings, 1 note")) << run.output;

  // A damaged extension is named.
  std::string cut = tree_.ReadFile("TQSTR.DAT");
  cut.replace(2, 4, "EXT1");
  cut.resize(cut.size() - 1);
  tree_.WriteFile("TQSTR.DAT", cut);
  const ProcessResult damaged = Check();
  EXPECT_EQ(damaged.exitCode, 0) << damaged.output;
  EXPECT_TRUE(Contains(damaged.output, " on (its part for them is damaged: the record of string "))
      << damaged.output;
  EXPECT_TRUE(Contains(damaged.output, " lies outside the file); they show in English"))
      << damaged.output;
}

TEST_F(CheckTest, EveryDosPathIsShownWithTheHostPathBehindIt) {
  tree_.WriteFile("NETATTCH.CFG",
                  DosText({"LOGFILE C:\\NETATTCH.LOG", "SEMAPHORE C:\\SEMA", kNetmail, kGoodSend}));
  const std::string out = Check().output;
  for (const std::string& line :
       {"  C:\\NETATTCH.LOG is " + tree_.Host("netattch.log") + ", not there\n",
        "  C:\\SEMA is " + tree_.Host("SEMA") + ", a folder\n",
        "  C:\\NETMAIL is " + tree_.Host("NETMAIL") + ", a folder\n",
        "  C:\\OUT\\NODE3 is " + tree_.Host("OUT/NODE3") + ", a folder\n",
        "  C:\\PLAIN.TPL is " + tree_.Host("PLAIN.TPL") + ", a file\n",
        std::string("line 4: SEND folder C:\\OUT\\NODE3\\, from 2:2/1 to 2:2/3, crash, domain "
                    "@fidonet, template C:\\PLAIN.TPL\n")}) {
    EXPECT_TRUE(Contains(out, line)) << line << "\n" << out;
  }
}

TEST_F(CheckTest, AnUnusableDriveMapIsTheRunsSetUpErrorNamingWhatWasTried) {
  tree_.WriteFile("NETATTCH.CFG", DosText({kNetmail, kGoodSend}));
  const auto before = Snapshot(tree_.Host());
  const ProcessResult run = RunProcess({BuiltProgram("netattach"), "--check"}, tree_.Host(),
                                       {"NETATTACH_DRIVES=D=/srv/elsewhere"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(Contains(run.errors, "(map 'D=/srv/elsewhere', working directory " + tree_.Host()))
      << run.errors;
  EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "");
}

// The subject of the stored message `bytes` (the header's field at 72).
std::string Subject(const std::string& bytes) {
  const std::string field = bytes.substr(72, 72);
  return field.substr(0, field.find('\0'));
}

// The lines of `out` that begin with `start`, without it.
std::vector<std::string> LinesAfter(const std::string& out, const std::string& start) {
  std::vector<std::string> found;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.rfind(start, 0) == 0) found.push_back(line.substr(start.size()));
    at = end + 1;
  }
  return found;
}

TEST_F(CheckTest, WhatWouldBeAttachedIsWhatTheNextRunAttaches) {
  tree_.WriteFile("OUT/NODE3/NODES.ZIP", "nodes");
  tree_.WriteFile("OUT/POINTS/README", "readme");
  tree_.WriteFile("OUT/POINTS/NOTES.TXT", "notes");
  tree_.WriteFile("NETATTCH.CFG",
                  DosText({"LOGFILE C:\\NETATTCH.LOG", "FRONTDOOR", "CREATESEM", "SEMAPHORE C:\\SEMA",
                           kNetmail, kGoodSend,
                           "SEND C:\\OUT\\POINTS 2:2/1 2:2/1.7 HOLD @fidonet C:\\PLAIN.TPL"}));
  fs::remove(tree_.Host("SEMA/FDSCAN.0"));
  const std::vector<std::string> env = {"NETATTACH_DRIVES=C=" + tree_.Host()};
  // A first run attaches what is there; two files come after it.
  ASSERT_EQ(RunProcess({BuiltProgram("netattach")}, tree_.Host(), env).exitCode, 0);
  ASSERT_TRUE(tree_.Exists("NETMAIL/4.msg"));
  ASSERT_TRUE(tree_.Exists("netattch.log"));
  ASSERT_TRUE(tree_.Exists("SEMA/fdrescan.now"));
  tree_.WriteFile("OUT/NODE3/NEW.ARC", "new");
  tree_.WriteFile("OUT/POINTS/LATER.TXT", "later");

  // Messages, the log and the rescan semaphores are there now; the check
  // reads the messages and leaves every byte as it was.
  const auto before = Snapshot(tree_.Host());
  const ProcessResult check = Check();
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "");
  const std::vector<std::string> wouldAttach = LinesAfter(check.output, "  would attach ");
  EXPECT_EQ(wouldAttach,
            (std::vector<std::string>{"C:\\OUT\\NODE3\\NEW.ARC", "C:\\OUT\\POINTS\\LATER.TXT"}))
      << check.output;
  // Every file the first run attached is pending in the message that attaches it.
  std::vector<std::string> expectedPending;
  for (int n = 1; n <= 4; ++n) {
    expectedPending.push_back(std::to_string(n) + ".MSG: " +
                              Subject(tree_.ReadFile("NETMAIL/" + std::to_string(n) + ".msg")));
  }
  std::vector<std::string> pending = LinesAfter(check.output, "  pending in ");
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, expectedPending) << check.output;

  ASSERT_EQ(RunProcess({BuiltProgram("netattach")}, tree_.Host(), env).exitCode, 0);
  std::vector<std::string> attached;
  for (int n = 5; tree_.Exists("NETMAIL/" + std::to_string(n) + ".msg"); ++n) {
    attached.push_back(Subject(tree_.ReadFile("NETMAIL/" + std::to_string(n) + ".msg")));
  }
  EXPECT_EQ(attached, wouldAttach);
}

}  // namespace
