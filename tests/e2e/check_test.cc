// `netattach --check` over real trees: each finding from a small
// configuration with its exit code, a clean one giving 0; the tree left byte
// for byte as it was; and its list of what would be attached equal to what
// the next run attaches.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/process_identity.h"
#include "support/string_numbers.h"
#include "support_files/host_files.h"
#include "support_files/log_lines.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"
#include "support_files/tree_snapshot.h"

namespace {

namespace fs = std::filesystem;

// A tree with a netmail and a semaphore folder (the mailer's FDSCAN.0 set in
// it), a SEND folder with a file, a template, a template list naming a
// template that is not there, a folder of a name DOS cannot write, a folder
// holding a file DOS cannot name, a file whose DOS path is 74 characters and
// a netmail folder whose DOS path is 49.
class CheckTest : public ::testing::Test {
 protected:
  // Runs anew for each TEST_F, so a test may overwrite or remove these files. Cases of one table
  // share a single tree, and each must undo what the case before it left.
  void SetUp() override {
    tree_.MakeDir("NETMAIL");
    // With the closing backslash the DOS path has 3 + 2 + 4 * 9 + 8 = 49 characters, above the
    // limit of 40 that the netmail folder case expects.
    tree_.MakeDir("N/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/NETMAIL");
    // Noticed by the case that configures both FRONTDOOR and this folder. Tests that need the
    // folder without it remove it first.
    tree_.WriteFile("SEMA/FDSCAN.0", "");
    tree_.WriteFile("OUT/NODE3/FILES.LST", "files");
    tree_.WriteFile("PLAIN.TPL", "Attached: %FILE%\r");
    tree_.WriteFile("LIST.LST", "*.* C:\\GONE.TPL\r");
    tree_.WriteFile("OUT/longfolder.name/A.TXT", "a");
    tree_.WriteFile("OUT/STRAY/Release Notes.pdf", "notes");
    tree_.WriteFile("OUT/STRAY/B.TXT", "b");
    // 8 characters for C:\DEEP\, 6 * 9 = 54 for the folders and 12 for the name make 74, three
    // more than an attached path may have.
    tree_.WriteFile("DEEP/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/LONGNAME.TXT", "x");
    // All zero bytes, so the message counts as number 1 but holds no pending file attach.
    tree_.WriteFile("NETMAIL2/1.msg", std::string(200, '\0'));
    // The two names differ only in case, so the tree must lie on a file system that tells them
    // apart; elsewhere the second write would replace the first file.
    tree_.WriteFile("OUT/TWIN/A.TXT", "A");
    tree_.WriteFile("OUT/TWIN/a.txt", "a");
    // The literal is split because "B" and "E" are hexadecimal digits and would be read as part of
    // the \x9C escape. The host name is UTF-8, while the configuration names the same folder in
    // code page 437 with byte 0x8E.
    tree_.WriteFile("OUT/\xC3\x84RGER/\xC3\x9C" "BER.TXT", "u");
    tree_.MakeDir("TPL");
    // The program looks for the language file in its current directory, which Check makes the root
    // of this tree.
    fs::copy_file(BuiltLanguageFile(), tree_.Host("TQSTR.DAT"));
  }

  // The tree is both the working directory and drive C, so LIST.LST and C:\LIST.LST name one file,
  // and ..\OUT from the root still means C:\OUT.
  ProcessResult Check() const {
    return RunProcess({BuiltProgram("netattach"), "--check"}, tree_.Host(),
                      {"NETATTACH_DRIVES=C=" + tree_.Host()});
  }

  TempTree tree_;
};

// Whether the host has no machine id: every check then opens with a note.
bool HostWithoutMachineId() {
  // The host name is the fallback source, so this choice means that no machine id was found.
  return platform::OwnMachineIdSource() == platform::MachineIdSource::kHostName;
}

// The start of the summary line as a case gives it, with that note counted
// where the host has no machine id.
std::string WithMachineIdNote(const std::string& summary) {
  // Works on a summary that states its notes: "0 findings, 0 notes" becomes "0 findings, 1 note"
  // and "0 findings, 2 notes" becomes "0 findings, 3 notes". "1 finding," has no blank after its
  // comma, so it comes back unchanged and leaves the number of notes open.
  const size_t comma = summary.find(", ");
  if (!HostWithoutMachineId() || comma == std::string::npos) return summary;
  const int notes = std::stoi(summary.substr(comma + 2)) + 1;
  return summary.substr(0, comma + 2) + std::to_string(notes) + (notes == 1 ? " note" : " notes");
}

constexpr const char* kNetmail = "NETMAIL C:\\NETMAIL";
// The valid line that the cases vary, mostly one word at a time, so that the finding they count
// comes from that word.
constexpr const char* kGoodSend = "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL";

struct CheckCase {
  const char* name;
  std::vector<std::string> config;  // the configuration's lines; none: no file
  // In the table, 66 stands for a configuration file or netmail folder that a run cannot use, 78
  // for the other findings, and 0 for a check that gives notes at most.
  int exitCode;
  const char* summary;  // the last line begins with this
  std::string shown;    // the output holds this ("" for nothing more)
};

// Each entry is checked on its own with a new configuration over the same tree. A NUL byte inside
// a line has to be appended to a std::string as a character, since a plain literal would end there
// when converted. Where a mistake has more than one effect, the summary counts them all: the empty
// SEND line gives 4 findings, and `shown` picks out one of them.
const CheckCase kCases[] = {
    {"clean",
     {kNetmail, kGoodSend},
     0,
     "0 findings, 0 notes",
     "would attach C:\\OUT\\NODE3\\FILES.LST"},
    {"plain comment",
     {"SEE the manual for the keywords", kNetmail, kGoodSend},
     0,
     "0 findings, 0 notes",
     "line 1: comment"},
    {"misspelt SEND",
     {kNetmail, "SNED C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH"},
     78,
     "1 finding,",
     "\"SNED\" looks like the keyword SEND, but the line is a comment"},
    {"misspelt SEMAPHORE",
     {"SEMAPHOR C:\\SEMA", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "\"SEMAPHOR\" looks like the keyword SEMAPHORE"},
    {"misspelt CREATESEM",
     {"CREATSEM", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "\"CREATSEM\" looks like the keyword CREATESEM"},
    {"misspelt FRONTDOOR",
     {"FRONTDOR", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "\"FRONTDOR\" looks like the keyword FRONTDOOR"},
    {"keyword after a blank",
     {" FRONTDOOR", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "the keyword FRONTDOOR does not begin in column 1"},
    {"SEND and a TAB",
     {kNetmail, "SEND\tC:\\OUT\\NODE3 2:2/1 2:2/3 CRASH"},
     78,
     "1 finding,",
     "SEND is not followed by a blank, so the line is a comment"},
    {"TAB inside a SEND line",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet\tC:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "a TAB is part of a word"},
    {"address without zone",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "the destination address 2/3 has no zone; it is read as 0:2/3"},
    {"flavour that counts as normal",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 FAST @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "the flavour FAST is none of CRASH, HOLD, DIRECT, IMMEDIATE, NORMAL"},
    {"template where the domain goes",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "the domain C:\\PLAIN.TPL has no \"@\""},
    {"SEND above NETMAIL",
     {kGoodSend, kNetmail},
     78,
     "1 finding,",
     "the line stands above the NETMAIL line; a run skips it"},
    {"no NETMAIL line", {kGoodSend}, 78, "2 findings,", "no NETMAIL line; a run sends nothing"},
    {"missing netmail folder",
     {"NETMAIL C:\\NOWHERE", kGoodSend},
     66,
     "1 finding,",
     "C:\\NOWHERE is " /* the host path behind it */},
    {"netmail folder over 40",
     {"NETMAIL C:\\N\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\NETMAIL", kGoodSend},
     66,
     "1 finding,",
     "more than 40; a run stops as if it were missing"},
    {"missing semaphore folder",
     {"SEMAPHORE C:\\NOSEMA", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "the semaphore folder is missing"},
    {"semaphore folder over 40",
     {"SEMAPHORE C:\\SEMA\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH", kNetmail, kGoodSend},
     78,
     "2 findings,",
     "more than 40; a run refuses the line"},
    {"missing SEND folder",
     {kNetmail, "SEND C:\\OUT\\NODE9 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "  C:\\OUT\\NODE9 is "},
    {"missing folder on the way",
     {kNetmail, "SEND C:\\IN\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "holds no folder IN"},
    {"missing template",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\NONE.TPL"},
     78,
     "1 finding,",
     "the template is missing; the messages get no text"},
    {"list names a missing template",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet @LIST.LST"},
     78,
     "1 finding,",
     "the list gives FILES.LST the template C:\\GONE.TPL"},
    {"attached path over 71",
     {kNetmail,
      "SEND C:\\DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF 2:2/1 2:2/3 CRASH "
      "@fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "LONGNAME.TXT has more than 71 characters; a run does not attach it"},
    {"folder DOS cannot name",
     {kNetmail, "SEND C:\\OUT\\longfolder.name 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "DOS cannot name the folder LONGFOLDER.NAME"},
    {"stray file DOS cannot name is a note",
     {kNetmail, "SEND C:\\OUT\\STRAY 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     0,
     "0 findings, 1 note",
     "note: DOS cannot name the file C:\\OUT\\STRAY\\Release Notes.pdf"},
    {"mailer semaphore set now is a note",
     {"FRONTDOOR", "SEMAPHORE C:\\SEMA", kNetmail, kGoodSend},
     0,
     "0 findings, 1 note",
     "note: the mailer's semaphore C:\\SEMA\\FDSCAN.0 is set"},
    {"no configuration file", {}, 66, "NETATTCH.CFG: not there; a run stops", ""},
    {"a SEND line cut at 255 characters",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 NORMAL @" + std::string(230, '0')},
     78,
     "1 finding,",
     "refuses line 2: ! Line too long, skipped \"@000"},
    {"a template path over 79 characters",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 NORMAL @fidonet C:\\" + std::string(80, 'T')},
     78,
     "1 finding,",
     "characters as a full path, more than 79; a run refuses the line"},
    {"a template word that is a wildcard",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\*.TPL"},
     78,
     "1 finding,",
     "C:\\*.TPL is a file pattern, not a file\n  warning: the template is missing"},
    {"a template word that is a folder",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet C:\\TPL"},
     78,
     "1 finding,",
     ", a folder\n  warning: the template is missing"},
    {"a garbled address",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/x3 CRASH @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "to 2:2/x3, crash"},
    {"an empty SEND line",
     {kNetmail, "SEND "},
     78,
     "4 findings,",
     "the line names no folder; a run refuses it rather than send its working folder"},
    {"a NUL byte after the NETMAIL value",
     {std::string("NETMAIL C:\\NETMAIL") + '\0' + "x", kGoodSend},
     78,
     "1 finding,",
     "line 1: NETMAIL C:\\NETMAIL?x\n  warning: the line holds a NUL byte"},
    {"semaphores in the working folder",
     {"FRONTDOOR", "CREATESEM", kNetmail, kGoodSend},
     0,
     "0 findings, 1 note",
     "note: no SEMAPHORE line: the semaphores are in the working folder"},
    {"two SEND lines naming one folder",
     {kNetmail, kGoodSend, "SEND \\out\\node3\\ 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "both send it to 2:2/3, so a run attaches each new file in it twice"},
    {"one folder to two nodes is a note",
     {kNetmail, kGoodSend, "SEND ..\\OUT\\NODE3 2:2/1 2:2/4 CRASH @fidonet C:\\PLAIN.TPL"},
     0,
     "0 findings, 1 note",
     "each new file in it goes to 2:2/3 and to 2:2/4"},
    {"a trailing blank in LOGFILE",
     {"LOGFILE C:\\RUN.LOG ", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "the value ends with a blank, which a run keeps as part of the name"},
    {"LOGFILE naming a folder",
     {"LOGFILE C:\\OUT", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "the log file names a folder or a file pattern"},
    {"LOGFILE naming a pattern",
     {"LOGFILE C:\\*.LOG", kNetmail, kGoodSend},
     78,
     "1 finding,",
     "the log file names a folder or a file pattern"},
    {"a SEND folder that is a file pattern",
     {kNetmail, "SEND C:\\OUT\\*.ZIP 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     78,
     "1 finding,",
     "warning: the SEND folder C:\\OUT\\*.ZIP is a file pattern; a run takes it for a folder"},
    {"a case twin is a note",
     {kNetmail, "SEND C:\\OUT\\TWIN 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     0,
     "0 findings, 1 note",
     "note: the file C:\\OUT\\TWIN\\a.txt is hidden by a file whose name differs only in case"},
    {"no template is a note",
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet"},
     0,
     "0 findings, 1 note",
     "note: the line names no template or list, so its messages get no text"},
    {"national letters are a note",
     {kNetmail, "SEND C:\\OUT\\\x8ERGER 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"},
     0,
     "0 findings, 2 notes",
     "the messages name it in code page 437, C:\\OUT\\\\x8ERGER\\, and a Linux tosser"},
    {"one message",
     {"NETMAIL C:\\NETMAIL2", kGoodSend},
     0,
     "0 findings, 0 notes",
     "holds 1 message, the highest 1, 0 pending file attaches"},
};

TEST_F(CheckTest, EachFindingWithItsExitCodeAndTheTreeUntouched) {
  for (const CheckCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Takes away the configuration of the case before, so that a case with no lines really runs
    // without a file. Removing a file that is not there is no error, which the first case relies
    // on.
    fs::remove(tree_.Host("NETATTCH.CFG"));
    if (!c.config.empty()) tree_.WriteFile("NETATTCH.CFG", DosText(c.config));
    // Taken after the configuration is written, so that only what the check itself does can show
    // up as a change.
    const auto before = Snapshot(tree_.Host());
    const ProcessResult run = Check();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    const std::string& out = run.output;
    // Must stop here on empty output, because size() - 2 below would wrap around. The other checks
    // go on after a failure, so one wrong case does not hide the rest.
    ASSERT_FALSE(out.empty());
    // Starts before the final newline, which would otherwise be the one found. For "a\nb\n" the
    // search begins at 2, finds the newline at 1, and the summary is "b\n".
    const size_t last = out.rfind('\n', out.size() - 2);
    const std::string summary = out.substr(last == std::string::npos ? 0 : last + 1);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(summary.rfind(WithMachineIdNote(c.summary), 0), 0u) << out;
    EXPECT_TRUE(Contains(out, c.shown)) << out;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "");
  }
}

TEST_F(CheckTest, AHostWithoutAMachineIdIsANote) {
  tree_.WriteFile("NETATTCH.CFG", DosText({kNetmail, kGoodSend}));
  // A non-empty ExpectedIdSource fixes which of the two outcomes this host must have. Without it
  // the test follows whatever the host gives, and the checks below hold either way.
  if (!ExpectedIdSource().empty()) {
    ASSERT_EQ(HostWithoutMachineId(), ExpectedIdSource() == "host-name");
  }
  const ProcessResult run = Check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string note = "  note: this host has no machine id (/etc/machine-id, "
                           "/var/lib/dbus/machine-id)";
  // Compares two truth values: the note must be there on a host without an id and must be absent
  // on one with an id.
  EXPECT_EQ(Contains(run.output, note), HostWithoutMachineId()) << run.output;
  if (HostWithoutMachineId()) {
    EXPECT_TRUE(Contains(run.output, "systemd-machine-id-setup or dbus-uuidgen --ensure"))
        << run.output;
  }
}

TEST_F(CheckTest, AnUnusableLanguageFileStopsARun) {
  tree_.WriteFile("NETATTCH.CFG", DosText({kNetmail, kGoodSend}));
  // Replaces the good copy from SetUp, while the configuration stays valid, so the exit code 66
  // comes from the language file alone.
  tree_.WriteFile("TQSTR.DAT", "not a language file");
  const ProcessResult run = Check();
  EXPECT_EQ(run.exitCode, 66) << run.output;
  EXPECT_TRUE(Contains(run.output, "TQSTR.DAT: cannot be used as the language file")) << run.output;
  // It says where the file was looked for and where the installed copies are.
  const std::string installed = NETATTACH_LANGUAGE_DIR;
  // Checked with its line breaks and indents, so a change in the wording or the wrapping of this
  // advice has to be made here too.
  EXPECT_TRUE(Contains(run.output, "\n  TQSTR.DAT was looked for in the current directory, " +
                                       tree_.Host() + ".\n  Installed copies: " + installed +
                                       "/english/TQSTR.DAT and\n    " + installed +
                                       "/german/TQSTR.DAT; copy or link one there.\n"))
      << run.output;
  // The configuration is still explained.
  EXPECT_TRUE(Contains(run.output, "would attach C:\\OUT\\NODE3\\FILES.LST")) << run.output;
}

// A language file without the texts from 66 on (its extension's marker
// wiped, as in a file of an older build) still serves a run: a note.
TEST_F(CheckTest, ALanguageFileWithoutTheNewerTextsIsANote) {
  tree_.WriteFile("NETATTCH.CFG", DosText({kNetmail, kGoodSend}));
  std::string older = tree_.ReadFile("TQSTR.DAT");
  // Overwrites four bytes at offset 2 with four zero bytes. The length stays the same, so
  // everything behind the marker keeps its place.
  older.replace(2, 4, 4, '\0');
  tree_.WriteFile("TQSTR.DAT", older);
  const ProcessResult run = Check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string note =
      "TQSTR.DAT: the language file\n  note: TQSTR.DAT lacks " +
      std::to_string(support::kLangStringNumberEnd - 66) +
      " of the texts from number 66 on; they show in English, marked \"[en] \".";
  EXPECT_TRUE(Contains(run.output, note)) << run.output;
  // The language note is the only one on a host with a machine id; without an id the helper makes
  // it "2 notes".
  EXPECT_TRUE(Contains(run.output, WithMachineIdNote("0 findings, 1 note"))) << run.output;

  // A damaged extension is named.
  std::string cut = tree_.ReadFile("TQSTR.DAT");
  // Puts the marker back in place, so the extension is read again, and then drops the last byte of
  // the file, so that a record reaches past its end.
  cut.replace(2, 4, "EXT1");
  cut.resize(cut.size() - 1);
  tree_.WriteFile("TQSTR.DAT", cut);
  const ProcessResult damaged = Check();
  EXPECT_EQ(damaged.exitCode, 0) << damaged.output;
  // Checked in two parts because the number of the string between them depends on the contents of
  // the language file.
  EXPECT_TRUE(Contains(damaged.output, " on (its part for them is damaged: the record of string "))
      << damaged.output;
  EXPECT_TRUE(Contains(damaged.output, " lies outside the file); they show in English"))
      << damaged.output;
}

TEST_F(CheckTest, EveryDosPathIsShownWithTheHostPathBehindIt) {
  tree_.WriteFile("NETATTCH.CFG",
                  DosText({"LOGFILE C:\\NETATTCH.LOG", "SEMAPHORE C:\\SEMA", kNetmail, kGoodSend}));
  // The check has to run before the loop, as its one output is searched for every line below.
  const std::string out = Check().output;
  // The last element is wrapped in std::string because a braced list in a range-for needs elements
  // of one type, and the others are strings through their concatenation. The log that is not there
  // yet appears under a lower-case host name, while existing files and folders keep the case they
  // have. The SEND line is number 4, after LOGFILE, SEMAPHORE and NETMAIL.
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
  // Check always maps drive C to the tree, so this test starts the program itself with a map that
  // has drive D only.
  const ProcessResult run = RunProcess({BuiltProgram("netattach"), "--check"}, tree_.Host(),
                                       {"NETATTACH_DRIVES=D=/srv/elsewhere"});
  // The set-up fails before any checking: the output stays empty, the reason goes to the error
  // stream, and the exit code is 1 instead of one of the check's own.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(Contains(run.errors, "(map 'D=/srv/elsewhere', working directory " + tree_.Host()))
      << run.errors;
  EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "");
}

// Without a drive map, drive C is the host's root: a sysop who finds a path
// missing is told so and how to set the map; with a map set, nothing is said.
TEST_F(CheckTest, AMissingPathWithoutADriveMapTellsHowToSetIt) {
  tree_.WriteFile("NETATTCH.CFG", DosText({"NETMAIL C:\\NOWHERE", kGoodSend}));
  const std::string note = "note: NETATTACH_DRIVES is unset, so the drive map is C=/";
  // The empty list passes no drive map, so C:\NOWHERE is looked for under the host's root and not
  // in the tree.
  const ProcessResult unmapped =
      RunProcess({BuiltProgram("netattach"), "--check"}, tree_.Host(), {});
  EXPECT_TRUE(Contains(unmapped.output, note)) << unmapped.output << unmapped.errors;
  // The same configuration with a map set: the folder is missing here too, but the hint about the
  // map must not appear.
  EXPECT_FALSE(Contains(Check().output, note));
}

// Where a test cannot do what it needs (mount, change user): skipped on a
// developer's machine, a failure in CI, which is set up to allow it.
#define SKIP_UNLESS_CI(why)                                    \
  do {                                                         \
    if (std::getenv("CI") != nullptr) FAIL() << (why);         \
    GTEST_SKIP() << (why);                                     \
  } while (0)

// A file system mounted read-only over a folder of the tree, taken down at
// the end of the test.
struct ReadOnlyMount {
  explicit ReadOnlyMount(const std::string& hostDir) : dir(hostDir) {
    // The mount may be refused for want of rights, so its exit code decides `mounted`, and the
    // test has to look at that before it relies on the folder being read-only.
    mounted = RunProcess({"mount", "-t", "tmpfs", "-o", "ro", "tmpfs", dir}, "/", {}).exitCode == 0;
  }
  ~ReadOnlyMount() {
    // Unmounts only what was mounted. As a local of the test body the object is destroyed before
    // the fixture, so the mount is gone by the time tree_ is destroyed.
    if (mounted) RunProcess({"umount", dir}, "/", {});
  }
  std::string dir;
  bool mounted = false;
};

// Root passes every permission test but a read-only file system's: the
// netmail folder on one is a finding, as a run could write no message.
TEST_F(CheckTest, ANetmailFolderOnAReadOnlyFileSystemIsAFinding) {
  tree_.WriteFile("NETATTCH.CFG", DosText({kNetmail, kGoodSend}));
  // Shows that the tree gives no finding before the mount, so that the finding below can come only
  // from the read-only folder.
  ASSERT_EQ(Check().exitCode, 0);
  const ReadOnlyMount mount(tree_.Host("NETMAIL"));
  // Both outcomes of the macro return from the test body, so nothing below runs without the mount;
  // the destructor still runs.
  if (!mount.mounted) SKIP_UNLESS_CI("mounting a read-only tmpfs is not permitted here");
  const ProcessResult check = Check();
  EXPECT_EQ(check.exitCode, 78) << check.output;
  EXPECT_TRUE(Contains(check.output, "warning: this user may not write C:\\NETMAIL\\, so a run "
                                     "cannot read and write messages in the netmail folder"))
      << check.output;
  EXPECT_TRUE(Contains(check.output, "1 finding,")) << check.output;
}

// A sysop who moves from a test as root to a service user: the folders
// root made are not that user's to write, and --check names each one.
TEST_F(CheckTest, WhatTheServiceUserMayNotDoIsNamed) {
  tree_.WriteFile("NETATTCH.CFG",
                  DosText({"LOGFILE C:\\NETATTCH.LOG", kNetmail, kGoodSend,
                           "SEND C:\\OUT\\STRAY 2:2/1 2:2/3 CRASH @fidonet C:\\PLAIN.TPL"}));
  // Mode 0700 shuts out every user but the owner, which gives the finding that the SEND folder
  // cannot be listed.
  fs::permissions(tree_.Host("OUT/STRAY"), fs::perms::owner_all);
  if (geteuid() != 0) SKIP_UNLESS_CI("only root can run the check as another user");
  // Mode 0755 on the root: the other user can enter the tree and reach the files in it, but cannot
  // create the log there. Without the read and search rights the check could not get as far as the
  // single findings.
  fs::permissions(tree_.Host(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  // Mode 0600, so only the owner can read the template.
  fs::permissions(tree_.Host("PLAIN.TPL"), fs::perms::owner_read | fs::perms::owner_write);
  // Runs the check under another user and group number. The supplementary groups are cleared as
  // well, since those of root could still grant access and hide a finding.
  const ProcessResult check =
      RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                  BuiltProgram("netattach"), "--check"},
                 tree_.Host(), {"NETATTACH_DRIVES=C=" + tree_.Host()});
  // Tells a setpriv that is missing or was refused from a result of the check: 127 is the usual
  // code for a command that was not found, and setpriv puts its own name in its error text.
  if (check.exitCode == 127 || Contains(check.errors, "setpriv")) {
    SKIP_UNLESS_CI("setpriv cannot change the user here: " + check.errors);
  }
  EXPECT_EQ(check.exitCode, 78) << check.output << check.errors;
  // Each text stands for one permission set above: the root folder, the template and the SEND
  // folder, and besides them the netmail folder, which root made in SetUp. All are looked for even
  // when one is missing.
  for (const char* finding :
       {"this user may not write C:\\NETMAIL\\, so a run cannot read and write messages",
        "this user may not write C:\\, so a run cannot create the log",
        "this user may not read C:\\PLAIN.TPL, so a run cannot read the template",
        "this user may not read or search C:\\OUT\\STRAY\\, so a run cannot list the SEND "
        "folder"}) {
    EXPECT_TRUE(Contains(check.output, finding)) << finding << "\n" << check.output;
  }
}

// Sets the time stamp of `hostPath` to `secondsAgo` before now (negative:
// after now).
void StampAgo(const std::string& hostPath, int64_t secondsAgo) {
  const time_t at = std::time(nullptr) - secondsAgo;
  // The first entry is the access time and the second the modification time; both get the same
  // value.
  const timespec times[2] = {{at, 0}, {at, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, hostPath.c_str(), times, 0), 0);
}

TEST_F(CheckTest, StuckSemaphoreGivesTempfailAndTheOthersStayNotes) {
  platform::ProcessIdentity otherMachine = platform::OwnIdentity();
  // Every other field stays that of this process, so the machine id alone makes the writer a
  // foreign one. It has 32 characters, the length of the id in /etc/machine-id.
  otherMachine.machineId = std::string(32, 'a');
  // This pid started at another time: a writer gone, whatever the machine id.
  platform::ProcessIdentity goneWriter = platform::OwnIdentity();
  goneWriter.startTicks += 1;
  const std::string foreign = platform::IdentityText(otherMachine);
  // The cases cross the age of a semaphore with its writer and with a finding in the
  // configuration. A semaphore 2 hours old is stuck while one of 20 minutes is not, and exit code
  // 75 wins over the 78 of a finding. One left by a writer that is gone stays a note even at 5
  // hours, since the next run removes it.
  const struct {
    const char* name;
    const char* file;        // in C:\SEMA, beside nothing else
    std::string content;
    // Time that passes before the check only adds to the age, so the whole hours or minutes shown
    // hold as long as the case is quick: 20 * 60 seconds still reads "20 min" for the next 59
    // seconds.
    int64_t secondsAgo;
    bool finding;            // the configuration has a misspelt keyword as well
    int exitCode;
    std::string shown;       // the output holds this
  } cases[] = {
      {"stuck, the mailer's", "FDNOSCAN.NOW", "", 3 * 3600 + 60, false, 75,
       "  stuck: the mailer's semaphore C:\\SEMA\\FDNOSCAN.NOW is set, 3 h old; every run waits"},
      {"stuck, of another machine, with its identity", "FDSCAN.2", foreign + "\r\n", 26 * 3600,
       false, 75, "C:\\SEMA\\FDSCAN.2 is set, 26 h old, written by " + foreign + ";"},
      {"stuck beside a finding", "FDRENUM.1", "", 2 * 3600, true, 75, "\"FRONTDOR\" looks like"},
      {"younger: a note", "FDSCAN.1", "", 20 * 60, false, 0,
       "note: the mailer's semaphore C:\\SEMA\\FDSCAN.1 is set, 20 min old; a run would wait"},
      {"younger beside a finding", "FDSCAN.1", "", 20 * 60, true, 78, "note: the mailer's"},
      {"stamp in the future: a note", "FDNOSCAN.NOW", "", -2 * 3600, false, 0,
       "note: the mailer's semaphore C:\\SEMA\\FDNOSCAN.NOW is set, its time stamp lies in the "
       "future, so its age is unknown"},
      {"stale of the program's own: a note", "FDSCAN.7",
       platform::IdentityText(goneWriter) + "\r\n", 5 * 3600, false, 0,
       "; stale: the next run removes it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the semaphore of the case before, and in the first case the FDSCAN.0 from SetUp, as
    // a second semaphore would add its own note or exit code. Writing the file makes the folder
    // again.
    fs::remove_all(tree_.Host("SEMA"));
    tree_.WriteFile(std::string("SEMA/") + c.file, c.content);
    // Has to come after the write, which sets the time stamp to now.
    StampAgo(tree_.Host(std::string("SEMA/") + c.file), c.secondsAgo);
    std::vector<std::string> config = {"FRONTDOOR", "SEMAPHORE C:\\SEMA", kNetmail, kGoodSend};
    // "FRONTDOR" is added above the correct keyword and does not replace it, so the mailer's
    // semaphores are still looked at and both results meet in one check.
    if (c.finding) config.insert(config.begin(), "FRONTDOR");
    tree_.WriteFile("NETATTCH.CFG", DosText(config));
    const auto before = Snapshot(tree_.Host());

    const ProcessResult run = Check();

    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE(Contains(run.output, c.shown)) << run.output;
    // The closing words about a stuck semaphore must come with exit code 75 and with no other.
    EXPECT_EQ(Contains(run.output, "; a semaphore is stuck; exit code 75\n"), c.exitCode == 75)
        << run.output;
    // Matters most for the stale semaphore: the check says that the next run removes it but must
    // leave it where it is.
    EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "") << "nothing removed";
  }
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
    // Steps over the newline; after a last line without one this lies beyond the end and stops the
    // loop.
    at = end + 1;
  }
  return found;
}

TEST_F(CheckTest, WhatWouldBeAttachedIsWhatTheNextRunAttaches) {
  // With FILES.LST from SetUp there are now two files in each of the two SEND folders, so the
  // first run writes messages 1 to 4.
  tree_.WriteFile("OUT/NODE3/NODES.ZIP", "nodes");
  tree_.WriteFile("OUT/POINTS/README", "readme");
  tree_.WriteFile("OUT/POINTS/NOTES.TXT", "notes");
  tree_.WriteFile(
      "NETATTCH.CFG",
      DosText({"LOGFILE C:\\NETATTCH.LOG", "FRONTDOOR", "CREATESEM", "SEMAPHORE C:\\SEMA", kNetmail,
               kGoodSend, "SEND C:\\OUT\\POINTS 2:2/1 2:2/1.7 HOLD @fidonet C:\\PLAIN.TPL"}));
  // With FRONTDOOR set, a run waits while this semaphore of the mailer exists.
  fs::remove(tree_.Host("SEMA/FDSCAN.0"));
  const std::vector<std::string> env = {"NETATTACH_DRIVES=C=" + tree_.Host()};
  // A first run attaches what is there; two files come after it.
  ASSERT_EQ(RunProcess({BuiltProgram("netattach")}, tree_.Host(), env).exitCode, 0);
  // Message 4 proves that all four files were attached, which the numbers used below depend on.
  ASSERT_TRUE(tree_.Exists("NETMAIL/4.msg"));
  ASSERT_TRUE(tree_.Exists("netattch.log"));
  ASSERT_TRUE(tree_.Exists("SEMA/fdrescan.now"));
  // Only these two files are new, so the second run has one to attach from each folder.
  tree_.WriteFile("OUT/NODE3/NEW.ARC", "new");
  tree_.WriteFile("OUT/POINTS/LATER.TXT", "later");

  // Messages, the log and the rescan semaphores are there now; the check
  // reads the messages and leaves every byte as it was.
  const auto before = Snapshot(tree_.Host());
  const ProcessResult check = Check();
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(Changes(before, Snapshot(tree_.Host())), "");
  const std::vector<std::string> wouldAttach = LinesAfter(check.output, "  would attach ");
  // The order counts too: the files come in the order of the SEND lines.
  EXPECT_EQ(wouldAttach,
            (std::vector<std::string>{"C:\\OUT\\NODE3\\NEW.ARC", "C:\\OUT\\POINTS\\LATER.TXT"}))
      << check.output;
  // Every file the first run attached is pending in the message that attaches it.
  std::vector<std::string> expectedPending;
  // Built from the stored messages themselves, so each number is tied to the subject it really
  // has. With one-digit numbers the list is already in text order and needs no sorting.
  for (int n = 1; n <= 4; ++n) {
    expectedPending.push_back(std::to_string(n) + ".MSG: " +
                              Subject(tree_.ReadFile("NETMAIL/" + std::to_string(n) + ".msg")));
  }
  std::vector<std::string> pending = LinesAfter(check.output, "  pending in ");
  // Sorted so that the comparison does not depend on the order in which the check meets the
  // messages.
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, expectedPending) << check.output;

  ASSERT_EQ(RunProcess({BuiltProgram("netattach")}, tree_.Host(), env).exitCode, 0);
  std::vector<std::string> attached;
  // Starts behind the four messages of the first run and ends at the first number without a file.
  // Files attached earlier and still pending must not turn up here again.
  for (int n = 5; tree_.Exists("NETMAIL/" + std::to_string(n) + ".msg"); ++n) {
    attached.push_back(Subject(tree_.ReadFile("NETMAIL/" + std::to_string(n) + ".msg")));
  }
  // Compares what the run did with what was announced before it, in content and in order.
  EXPECT_EQ(attached, wouldAttach);
}

// One configuration of the table below: the files of its tree, its lines,
// and, for pending files, what comes after a first run.
struct RunCase {
  const char* name;
  // Without this number, a check and a run that both did nothing would agree and the case would
  // pass.
  size_t attaches;  // how many messages the run writes, so that no case passes empty
  std::vector<std::pair<std::string, std::string>> files;  // host path, bytes
  std::vector<std::string> config;  // a LOGFILE line for C:\RUN.LOG is put first unless one is here
  // The default lets most entries leave this out. When it is filled, a first run is made before
  // the check, so the files in `files` are already pending.
  std::vector<std::string> later = {}; // with a first run: the files that come after it
  // The log is created under a lower-case host name. The case with a trailing blank in LOGFILE
  // sets its own, since the blank is part of the name.
  std::string logHost = "run.log";  // the log the run writes
};

// 231 characters. With the 33 before it in "SEND C:\OUT\A 2:1/1 2:1/2 NORMAL " the line has 264,
// above the 255 that a line may hold. This and the next constant must stand before the table,
// which copies them while it is initialised.
const std::string kCutDomain = "@" + std::string(230, '0');
// 3 + 8 * 9 + 5 = 80 characters, one more than a template path may have.
const std::string kLongTemplate = "C:\\" + std::string(8, 'T') + "\\" + std::string(8, 'T') + "\\" +
                                  std::string(8, 'T') + "\\" + std::string(8, 'T') + "\\" +
                                  std::string(8, 'T') + "\\" + std::string(8, 'T') + "\\" +
                                  std::string(8, 'T') + "\\" + std::string(8, 'T') + "\\X.TPL";

// The counts follow from the files and the lines that are carried out. Three SEND lines for one
// folder of two files give 6, as each line attaches both. The pending case gives 2, since only the
// later files are new. The twins give 2: a.txt is hidden by A.TXT, and DOS cannot name "Release
// Notes.pdf", which leaves A.TXT and OK.TXT. A refused line adds nothing.
const RunCase kRunCases[] = {
    {"a SEND line cut at 255 characters", 1,
     {{"OUT/A/A.TXT", "a"}, {"OUT/B/B.TXT", "b"}},
     {kNetmail, "SEND C:\\OUT\\A 2:1/1 2:1/2 NORMAL " + kCutDomain,
      "SEND C:\\OUT\\B 2:1/1 2:1/2 NORMAL"}},
    {"only a cut SEND line", 0,
     {{"OUT/A/A.TXT", "a"}},
     {kNetmail, "SEND C:\\OUT\\A 2:1/1 2:1/2 NORMAL " + kCutDomain}},
    {"a template path over 79 characters", 0,
     {{"OUT/A/A.TXT", "a"}},
     {kNetmail, "SEND C:\\OUT\\A 2:1/1 2:1/2 NORMAL @fidonet " + kLongTemplate}},
    {"a template word that is a wildcard, then more work", 2,
     {{"OUT/A/A.TXT", "a"}, {"OUT/B/B.TXT", "b"}, {"TPL/X.TPL", "Hello\r"}},
     {kNetmail, "SEND C:\\OUT\\A 2:1/1 2:1/2 CRASH @fidonet C:\\TPL\\*.TPL",
      "SEND C:\\OUT\\B 2:1/1 2:1/3 CRASH @fidonet"}},
    {"a template word that is a folder", 1,
     {{"OUT/A/A.TXT", "a"}, {"TPL/X.TPL", "Hello\r"}},
     {kNetmail, "SEND C:\\OUT\\A 2:1/1 2:1/2 CRASH @fidonet C:\\TPL"}},
    {"a list entry naming a folder", 1,
     {{"OUT/A/A.TXT", "a"}, {"TPL/X.TPL", "Hello\r"}, {"LIST.LST", "*.TXT C:\\TPL\r\n"}},
     {kNetmail, "SEND C:\\OUT\\A 2:1/1 2:1/2 CRASH @fidonet @C:\\LIST.LST"}},
    {"a template list", 2,
     {{"OUT/A/A.TXT", "a"}, {"OUT/A/B.ZIP", "b"}, {"TXT.TPL", "Text %FILE%\r"},
      {"LIST.LST", "*.TXT C:\\TXT.TPL\r\n*.ZIP C:\\GONE.TPL\r\n"}},
     {kNetmail, "SEND C:\\OUT\\A 2:1/1 2:1/2 CRASH @fidonet @C:\\LIST.LST"}},
    {"a garbled address", 1,
     {{"OUT/NODE3/A.TXT", "a"}, {"OUT/B/B.TXT", "b"}},
     {kNetmail, "SEND C:\\OUT\\NODE3 2:2/1 2:2/x3 CRASH @fidonet", "SEND C:\\OUT\\B 2:2/1 2:2/4"}},
    {"an empty SEND line", 1,
     {{"OUT/B/B.TXT", "b"}},
     {kNetmail, "SEND ", "SEND C:\\OUT\\B 2:2/1 2:2/4"}},
    {"a NUL byte after the NETMAIL value", 1,
     {{"OUT/B/B.TXT", "b"}},
     {std::string("NETMAIL C:\\NETMAIL") + '\0' + "junk", "SEND C:\\OUT\\B 2:2/1 2:2/4"}},
    {"a mailer and its semaphores without a SEMAPHORE line", 1,
     {{"OUT/B/B.TXT", "b"}},
     {"FRONTDOOR", "CREATESEM", kNetmail, "SEND C:\\OUT\\B 2:2/1 2:2/4"}},
    {"two SEND lines naming one folder", 6,
     {{"OUT/A/A.TXT", "a"}, {"OUT/A/B.TXT", "b"}},
     {kNetmail, "SEND C:\\OUT\\A 2:2/1 2:2/4", "SEND \\OUT\\A\\ 2:2/1 2:2/4",
      "SEND ..\\out\\a 2:2/1 2:2/5"}},
    {"a trailing blank in LOGFILE", 1,
     {{"OUT/B/B.TXT", "b"}},
     {"LOGFILE C:\\RUN.LOG ", kNetmail, "SEND C:\\OUT\\B 2:2/1 2:2/4"},
     {},
     "run.log "},
    {"pending files", 2,
     {{"OUT/A/A.TXT", "a"}, {"OUT/A/B.TXT", "b"}},
     {kNetmail, "SEND C:\\OUT\\A 2:2/1 2:2/4 HOLD @fidonet C:\\PLAIN.TPL"},
     {"OUT/A/C.TXT", "OUT/A/0.ARC"}},
    {"national letters", 1,
     {{"OUT/\xC3\x84RGER/\xC3\x9C" "BER.TXT", "u"}},
     {kNetmail, "SEND C:\\OUT\\\x8ERGER 2:2/1 2:2/4"}},
    {"case twins and files DOS cannot name", 2,
     {{"OUT/A/A.TXT", "A"}, {"OUT/A/a.txt", "a"}, {"OUT/A/Release Notes.pdf", "r"},
      {"OUT/A/OK.TXT", "ok"}},
     {kNetmail, "SEND C:\\OUT\\A 2:2/1 2:2/4"}},
    {"above NETMAIL, the netmail folder and a missing folder", 1,
     {{"OUT/A/A.TXT", "a"}, {"NETMAIL/NOTE.TXT", "n"}},
     {"SEND C:\\OUT\\A 2:2/1 2:2/4", kNetmail, "SEND C:\\NETMAIL 2:2/1 2:2/4",
      "SEND C:\\OUT\\GONE 2:2/1 2:2/4", "SEND C:\\OUT\\A 2:2/1 2:2/5"}},
};

// The texts of the log lines with mark `mark`, after the mark and the time.
std::vector<std::string> LoggedTexts(const std::string& log, char mark) {
  std::vector<std::string> texts;
  for (const std::string& line : SplitLogLines(log)) {
    if (line.size() > 12 && line[0] == mark)
      texts.push_back(platform::Cp437ToUtf8(line.substr(12)));
  }
  return texts;
}

// Duplicates go as well, so two lists compare equal when they hold the same texts, however often
// each one occurs. The sort has to come first, since std::unique drops only neighbours that are
// equal.
std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// The subjects of the messages numbered from `first` on, in number order.
std::vector<std::string> SubjectsFrom(const TempTree& tree, int first) {
  std::vector<std::string> subjects;
  // Stops at the first number without a file, so it sees only messages that follow `first` without
  // a gap.
  for (int n = first; tree.Exists("NETMAIL/" + std::to_string(n) + ".msg"); ++n) {
    subjects.push_back(
        platform::Cp437ToUtf8(Subject(tree.ReadFile("NETMAIL/" + std::to_string(n) + ".msg"))));
  }
  return subjects;
}

// Over a table of configurations: the files --check says a run would attach
// are the subjects the next run writes, in their order, and the lines it
// says a run refuses are the lines the run refuses, with the same texts.
TEST(CheckPropertyTest, CheckSaysWhatTheNextRunDoes) {
  // What a run without work logs with "!": the one such line that refuses
  // no SEND line.
  std::string noWork;
  {
    TempTree tree;
    tree.MakeDir("NETMAIL");
    fs::copy_file(BuiltLanguageFile(), tree.Host("TQSTR.DAT"));
    tree.WriteFile("NETATTCH.CFG", DosText({"LOGFILE C:\\RUN.LOG", kNetmail}));
    // The exit code is not looked at here; the assertion on the log below shows whether the run
    // did what is needed.
    RunProcess({BuiltProgram("netattach")}, tree.Host(), {"NETATTACH_DRIVES=C=" + tree.Host()});
    const std::vector<std::string> logged = LoggedTexts(tree.ReadFile("run.log"), '!');
    // Exactly one line may carry the mark, as its text is later taken out of every case's log. It
    // is read from a real run so that the test need not repeat the wording of the language file.
    ASSERT_EQ(logged.size(), 1u);
    noWork = logged[0];
  }
  for (const RunCase& c : kRunCases) {
    SCOPED_TRACE(c.name);
    // A tree for each case, so messages, logs and pending files of one configuration cannot reach
    // the next.
    TempTree tree;
    tree.MakeDir("NETMAIL");
    tree.WriteFile("PLAIN.TPL", "Attached: %FILE%\r");
    fs::copy_file(BuiltLanguageFile(), tree.Host("TQSTR.DAT"));
    for (const auto& [path, bytes] : c.files) tree.WriteFile(path, bytes);
    std::vector<std::string> config = c.config;
    // Keeps a case's own LOGFILE line. Without any, one is put first, so that refusals of the
    // lines below it have a log to go to.
    if (LinesAfter(DosText(config), "LOGFILE").empty())
      config.insert(config.begin(), "LOGFILE C:\\RUN.LOG");
    tree.WriteFile("NETATTCH.CFG", DosText(config));
    const std::vector<std::string> env = {"NETATTACH_DRIVES=C=" + tree.Host()};
    // The number of the first message the compared run will write: 1 in a tree without messages,
    // or the first free number after a first run. Two files attached there give messages 1 and 2,
    // so it becomes 3.
    int first = 1;
    if (!c.later.empty()) {
      ASSERT_EQ(RunProcess({BuiltProgram("netattach")}, tree.Host(), env).exitCode, 0);
      while (tree.Exists("NETMAIL/" + std::to_string(first) + ".msg")) ++first;
      for (const std::string& path : c.later) tree.WriteFile(path, path);
      // The log of the first run goes, so that only refusals of the compared run are read from it.
      fs::remove(tree.Host(c.logHost));
    }

    // Must come before the run, which attaches the files and so changes what a check would
    // announce.
    const ProcessResult check =
        RunProcess({BuiltProgram("netattach"), "--check"}, tree.Host(), env);
    const std::vector<std::string> wouldAttach = LinesAfter(check.output, "  would attach ");
    std::vector<std::string> refusals;
    for (const std::string& line : LinesAfter(check.output, "  refuses line ")) {
      // LinesAfter has taken off the words before the line number, so "2: ! Line too long"
      // remains. The text begins 4 characters behind the colon found here.
      const size_t text = line.find(": ! ");
      ASSERT_NE(text, std::string::npos) << line;
      // A log line holds 255 characters, the mark and the time included.
      refusals.push_back(line.substr(text + 4, 255 - 12));
    }

    const ProcessResult run = RunProcess({BuiltProgram("netattach")}, tree.Host(), env);
    // Refused lines do not make a run fail: even the cases that attach nothing expect 0.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(SubjectsFrom(tree, first), wouldAttach) << check.output;
    EXPECT_EQ(wouldAttach.size(), c.attaches) << check.output;
    std::vector<std::string> refused = LoggedTexts(tree.ReadFile(c.logHost), '!');
    // Takes the line about missing work out of the log, since it refuses no SEND line and the
    // check has no refusal to match it.
    refused.erase(std::remove(refused.begin(), refused.end(), noWork), refused.end());
    // Compared as sets, so the order and the number of repeats are left open, but each text has to
    // be on both sides.
    EXPECT_EQ(Sorted(refused), Sorted(refusals)) << check.output;
  }
}

}  // namespace
