// Send jobs over real temporary trees: which files of a SEND directory become
// messages, under which numbers and subjects, and what each job reports.
#include "netmail/send_job.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mailer/semaphores.h"
#include "netmail/folder_scan.h"
#include "netmail/msg_header.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/run_settings.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text.h"
#include "support/unreadable.h"
#include "support_files/run_start.h"
#include "support_files/log_lines.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

// The host names in netmail/, sorted.
std::vector<std::string> NetmailFiles(const TempTree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree.Host("netmail"))) {
    names.push_back(entry.path().filename().string());
  }
  // The host lists a folder in no fixed order. This sort is by text, so "10.msg" comes before
  // "2.msg"; Subjects sorts by number instead.
  std::sort(names.begin(), names.end());
  return names;
}

netmail::MsgHeaderRecord HeaderOf(const TempTree& tree, const std::string& hostName) {
  std::string bytes = tree.ReadFile("netmail/" + hostName);
  netmail::MsgHeaderRecord header;
  // The decoder takes a fixed number of bytes, so a shorter file would make it read past the
  // string. ADD_FAILURE does not stop the test, and the caller goes on with a default header.
  if (bytes.size() < netmail::kMsgHeaderSize) {
    ADD_FAILURE() << hostName << " is shorter than a header";
    return header;
  }
  netmail::DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()), &header);
  return header;
}

// The subjects of the messages written, by ascending number.
std::vector<std::string> Subjects(const TempTree& tree) {
  std::vector<std::pair<int, std::string>> numbered;
  for (const std::string& name : NetmailFiles(tree)) {
    // std::stoi stops at the dot, so "12.msg" gives 12. It throws on a name that does not start
    // with a number, so the folder may hold only numbered messages here.
    numbered.emplace_back(std::stoi(name), HeaderOf(tree, name).subject);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> subjects;
  for (const auto& [number, subject] : numbered) subjects.push_back(subject);
  return subjects;
}

// The lines of the log without their CR LF.
std::vector<std::string> LogLines(const TempTree& tree) {
  return SplitLogLines(tree.ReadFile("send.log"));
}

// Whether the log holds a line that starts with `mark` and ends with `text`.
bool Logged(const TempTree& tree, char mark, const std::string& text) {
  for (const std::string& line : LogLines(tree)) {
    // What stands between the mark and `text` in the line is not compared.
    if (!line.empty() && line[0] == mark && line.ends_with(text)) return true;
  }
  return false;
}

// Whether any log line ends with `text`.
bool LoggedAtAll(const TempTree& tree, const std::string& text) {
  for (const std::string& line : LogLines(tree)) {
    if (line.ends_with(text)) return true;
  }
  return false;
}

// Whether a line of the message window (rows 10 to 13, from column 13)
// begins with `text`; a text that runs past column 80 goes on in the next row.
bool Shown(const std::string& text) {
  for (int row = 10; row <= 13; ++row) {
    // Screen columns count from 1, so column 13 is index 12. The next row is added from its first
    // column, where a long text continues.
    std::string cells = platform::ScreenRowText(row).substr(12) + platform::ScreenRowText(row + 1);
    if (cells.starts_with(text)) return true;
  }
  return false;
}

// Gives each test an empty tree and a started run that logs to C:\SEND.LOG. A test lays out its
// files, scans the netmail folder and only then runs jobs, since the jobs take their numbers and
// the pending attachments from that scan.
class SendJobTest : public ::testing::Test {
 protected:
  void SetUp() override { StartRun(tree, "C:\\SEND.LOG"); }
  TempTree tree;
};

TEST_F(SendJobTest, NumbersRunOnAcrossSendLines) {
  tree.WriteFile("out/a/one.txt", "1");
  tree.WriteFile("out/a/two.txt", "2");
  tree.WriteFile("out/a/three.txt", "3");
  tree.WriteFile("out/b/four.txt", "4");
  netmail::ScanNetmailFolder();

  netmail::RunSendJob("C:\\OUT\\A", "2:2/1", "2:2/3", "", "", "");
  EXPECT_EQ(NetmailFiles(tree), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 3);
  // There is no new scan between the jobs. The second one goes on from the highest number the
  // first left in folderScan, so its file gets 4 and not 1.
  netmail::RunSendJob("C:\\OUT\\B", "2:2/1", "2:2/3", "", "", "");
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 4);
  EXPECT_EQ(HeaderOf(tree, "4.msg").subject, "C:\\OUT\\B\\FOUR.TXT");
  std::vector<std::string> first = Subjects(tree);
  // Message 4 is checked above. The other three are sorted because this test makes no claim about
  // which file gets which number; MessagesAreNumberedInNameOrder does.
  first.pop_back();
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"C:\\OUT\\A\\ONE.TXT", "C:\\OUT\\A\\THREE.TXT",
                                             "C:\\OUT\\A\\TWO.TXT"}));
}

TEST_F(SendJobTest, NumbersGoAboveTheHighestInUseAndPassTakenOnes) {
  // A full header of zeros is enough for the scan to count the message as the highest number.
  tree.WriteFile("netmail/32000.msg", std::string(netmail::kMsgHeaderSize, '\0'));
  tree.WriteFile("out/a.txt", "1");
  tree.WriteFile("out/b.txt", "2");
  netmail::ScanNetmailFolder();
  ASSERT_EQ(netmail::folderScan.HighestMsgNumber, 32000);
  // Written since the scan (by the mailer): not seen, never overwritten.
  tree.WriteFile("netmail/32001.msg", "keep");

  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");

  EXPECT_EQ(tree.ReadFile("netmail/32001.msg"), "keep");
  // The first file tries 32001, finds it taken and moves on to 32002; the second gets 32003.
  EXPECT_EQ(NetmailFiles(tree),
            (std::vector<std::string>{"32000.msg", "32001.msg", "32002.msg", "32003.msg"}));
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 32003);
}

TEST_F(SendJobTest, NoNumberLeftStopsTheJob) {
  tree.WriteFile("out/a.txt", "1");
  tree.WriteFile("out/b.txt", "2");
  netmail::ScanNetmailFolder();

  struct Case {
    const char* name;
    uint16_t highest;
    bool lastTaken;  // 65535.MSG exists
  };
  const Case cases[] = {
      {"highest is 65535", 65535, false},
      {"only 65535 above the highest and it is taken", 65534, true},
  };
  for (const Case& c : cases) {
    // The highest number is set by hand, so the folder itself stays empty in the first case. In
    // the second case 65535 is the single number left to try, and a file already holds it.
    netmail::folderScan.HighestMsgNumber = c.highest;
    if (c.lastTaken) tree.WriteFile("netmail/65535.msg", "taken");
    netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");
    // The one file in the second case is the taken 65535.msg, not a new message.
    EXPECT_EQ(NetmailFiles(tree).size(), c.lastTaken ? 1u : 0u) << c.name;
    // A job that wrote nothing must leave the highest number as it was.
    EXPECT_EQ(netmail::folderScan.HighestMsgNumber, c.highest) << c.name;
  }
  // Searching for an empty text succeeds in every line, so the count below would mean nothing
  // without this check.
  EXPECT_FALSE(support::LanguageString(support::kLangNoFreeNumber).empty());
  // Reported once per job: the job stops at its first file.
  int reports = 0;
  for (const std::string& line : LogLines(tree)) {
    if (line.starts_with("!") &&
        line.find(support::LanguageString(support::kLangNoFreeNumber)) != std::string::npos) {
      ++reports;
    }
  }
  // Two jobs ran with two files each: one report for each job gives 2, while one for each file
  // would give 4.
  EXPECT_EQ(reports, 2);
}

// A keyword counts only as a whole word, in upper or lower case. Everything else, the empty word
// included, falls back to normal, and each row expects exactly one flag to be set.
TEST(SendJobFlavour, FlavourWords) {
  struct Case {
    const char* name;
    const char* word;
    bool crash, hold, normal, direct, immediate;
  };
  const Case cases[] = {
      {"crash", "crash", true, false, false, false, false},
      {"Crash", "Crash", true, false, false, false, false},
      {"abbreviation is no keyword", "CRA", false, false, true, false, false},
      {"empty", "", false, false, true, false, false},
      {"hold", "HOLD", false, true, false, false, false},
      {"direct", "direct", false, false, false, true, false},
      {"immediate", "Immediate", false, false, false, false, true},
      {"normal", "normal", false, false, true, false, false},
      {"keyword with more letters", "HOLDING", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    netmail::Flavour f = netmail::ParseFlavour(c.word);
    EXPECT_EQ(f.crash, c.crash) << c.name;
    EXPECT_EQ(f.hold, c.hold) << c.name;
    EXPECT_EQ(f.normal, c.normal) << c.name;
    EXPECT_EQ(f.direct, c.direct) << c.name;
    EXPECT_EQ(f.immediate, c.immediate) << c.name;
  }
}

TEST_F(SendJobTest, FlavourAndAddressesReachTheMessage) {
  tree.WriteFile("crash/a.txt", "1");
  tree.WriteFile("hold/a.txt", "1");
  netmail::ScanNetmailFolder();
  // The origin 2:20/1.4 splits into zone 2, net 20, node 1 and point 4. The destination names no
  // point, which must be stored as 0.
  netmail::RunSendJob("C:\\CRASH", "2:20/1.4", "3:30/3", "Crash", "@fidonet", "");
  netmail::RunSendJob("C:\\HOLD", "2:20/1", "3:30/3", "hold", "", "");

  netmail::MsgHeaderRecord crash = HeaderOf(tree, "1.msg");
  EXPECT_EQ(crash.subject, "C:\\CRASH\\A.TXT");
  // The flavour adds its bit to the program's own attributes and does not replace them.
  EXPECT_EQ(crash.attribute, netmail::OwnAttributes | netmail::kMsgCrash);
  EXPECT_EQ(crash.origZone, 2);
  EXPECT_EQ(crash.origNet, 20);
  EXPECT_EQ(crash.origNode, 1);
  EXPECT_EQ(crash.origPoint, 4);
  EXPECT_EQ(crash.destZone, 3);
  EXPECT_EQ(crash.destNet, 30);
  EXPECT_EQ(crash.destNode, 3);
  EXPECT_EQ(crash.destPoint, 0);
  EXPECT_EQ(HeaderOf(tree, "2.msg").attribute, netmail::OwnAttributes | netmail::kMsgHold);
}

TEST_F(SendJobTest, LineWithOnlyADirectory) {
  tree.WriteFile("files/a.txt", "1");
  netmail::ScanNetmailFolder();
  // Empty words are valid: no flavour means normal, with no bit added to the attributes, and empty
  // addresses are stored as zeros.
  netmail::RunSendJob("C:\\FILES", "", "", "", "", "");

  EXPECT_TRUE(LoggedAtAll(tree, support::LanguageString(support::kLangFlavour) + " \"Normal\""));
  netmail::MsgHeaderRecord header = HeaderOf(tree, "1.msg");
  EXPECT_EQ(header.attribute, netmail::OwnAttributes);
  // The fields are unsigned and are added as int, so the sum is 0 only when all four are 0.
  EXPECT_EQ(header.origZone + header.origNet + header.origNode + header.origPoint, 0);
  EXPECT_EQ(header.destZone + header.destNet + header.destNode + header.destPoint, 0);
  // No template: the default names.
  EXPECT_EQ(header.fromUserName, support::RevealHiddenText(support::ProgramName));
  // The directory is reported on screen only.
  EXPECT_TRUE(Shown(support::LanguageString(support::kLangDirectoryFound) + " \"C:\\FILES\\\" " +
                    support::LanguageString(support::kLangDirectoryFoundTail)));
  EXPECT_FALSE(LoggedAtAll(tree, support::LanguageString(support::kLangDirectoryFoundTail)));
}

TEST_F(SendJobTest, FilePatternAsDirectoryFindsNothing) {
  tree.WriteFile("out/a.zip", "1");
  netmail::ScanNetmailFolder();
  // The pattern is not expanded, although a file matches it. It is treated as a directory name,
  // gets a closing backslash and is reported as missing in that form.
  netmail::RunSendJob("C:\\OUT\\*.ZIP", "2:2/1", "2:2/3", "", "", "");

  EXPECT_TRUE(NetmailFiles(tree).empty());
  const std::string text =
      support::LanguageString(support::kLangDirectoryMissing) + " \"C:\\OUT\\*.ZIP\\\"";
  // Without wording, the checks below could pass on the quoted path alone, whatever the line said
  // about it.
  ASSERT_FALSE(support::LanguageString(support::kLangDirectoryMissing).empty());
  EXPECT_TRUE(Shown(text));
  EXPECT_TRUE(Logged(tree, '+', text));
}

TEST(SendJobPaths, SubjectsOfFilesWithoutExtension) {
  struct Case {
    const char* name;
    const char* hostFile;
    const char* directoryWord;
    const char* subject;
  };
  // The trailing dot depends on the whole path: "C:\FILES\README" has no dot anywhere and gets
  // one, while the dot in MY.DIR is enough to leave "C:\MY.DIR\README" as it is. The other rows
  // show that each spelling of the directory leads to the same full upper-case path.
  const Case cases[] = {
      {"plain directory gets the trailing dot", "files/README", "C:\\FILES", "C:\\FILES\\README."},
      {"dotted directory gets none", "my.dir/README", "C:\\MY.DIR", "C:\\MY.DIR\\README"},
      {"lower-case word, trailing backslash", "files/read.me", "c:\\files\\", "C:\\FILES\\READ.ME"},
      {"relative word", "files/sub/a.txt", "FILES\\SUB", "C:\\FILES\\SUB\\A.TXT"},
      {"forward slashes", "files/a.txt", "/files", "C:\\FILES\\A.TXT"},
      {"parent in the word", "files/a.txt", "C:\\OTHER\\..\\FILES", "C:\\FILES\\A.TXT"},
      {"national letter", "files/caf\xc3\xa9.txt", "C:\\FILES", "C:\\FILES\\CAFE.TXT"},
  };
  for (const Case& c : cases) {
    // Each case has a tree of its own, so no message or file of an earlier row can change the
    // subjects of a later one.
    TempTree tree;
    StartRun(tree, "C:\\SEND.LOG");
    tree.WriteFile(c.hostFile, "x");
    netmail::ScanNetmailFolder();
    netmail::RunSendJob(c.directoryWord, "2:2/1", "2:2/3", "", "", "");
    EXPECT_EQ(Subjects(tree), std::vector<std::string>{c.subject}) << c.name;
  }
}

// A DOS name has one to eight characters, then at most one dot and three more. The files here
// break this in turn: nothing before the dot, a long name with a space, twelve letters, and two
// dots. The folder has a valid name but is neither sent nor searched.
TEST_F(SendJobTest, OnlyOrdinaryDosNamedFilesAreSent) {
  tree.WriteFile("out/plain.txt", "1");
  tree.WriteFile("out/.hidden", "2");
  tree.WriteFile("out/Release Notes.pdf", "3");
  tree.WriteFile("out/longfilename.txt", "4");
  tree.WriteFile("out/a.b.c", "5");
  tree.MakeDir("out/sub");
  tree.WriteFile("out/sub/inner.txt", "6");
  netmail::ScanNetmailFolder();

  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");

  EXPECT_EQ(Subjects(tree), std::vector<std::string>{"C:\\OUT\\PLAIN.TXT"});
}

// Files that DOS cannot name are reported once a run with "?" and their
// host name, and not sent; dot-files and folders are not reported.
TEST_F(SendJobTest, FilesDosCannotNameAreReportedOnceAndNotSent) {
  tree.WriteFile("out/plain.txt", "1");
  tree.WriteFile("out/Release Notes.pdf", "2");
  tree.WriteFile("out/nodelist_2026.zip", "3");
  tree.WriteFile("out/\xe6\x97\xa5\xe6\x9c\xac.txt", "4");
  tree.WriteFile("out/A.TXT", "5");
  // The two names differ only in case, so the test needs a host file system that keeps them apart;
  // otherwise this write would replace A.TXT.
  tree.WriteFile("out/a.txt", "6: folds onto A.TXT");
  tree.WriteFile("out/.DS_Store", "7");
  tree.MakeDir("out/Long Folder");
  netmail::ScanNetmailFolder();

  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");
  // This names the same folder in another spelling, so the single report per file must hold for
  // the folder itself and not for the word used.
  netmail::RunSendJob("c:\\out\\", "2:2/1", "2:2/4", "", "", "");

  // Both jobs send both files: messages written earlier in the same run do not count as pending,
  // because the pending list comes from the scan.
  EXPECT_EQ(Subjects(tree), (std::vector<std::string>{"C:\\OUT\\A.TXT", "C:\\OUT\\PLAIN.TXT",
                                                      "C:\\OUT\\A.TXT", "C:\\OUT\\PLAIN.TXT"}));
  ASSERT_FALSE(support::LanguageString(support::kLangUnnamedFile).empty());
  ASSERT_FALSE(support::LanguageString(support::kLangCaseTwin).empty());
  // A case twin is told apart: its name is fine, the other one hides it.
  const struct {
    const char* name;
    int report;
  } reports[] = {{"Release Notes.pdf", support::kLangUnnamedFile},
                 {"nodelist_2026.zip", support::kLangUnnamedFile},
                 {"??.txt", support::kLangUnnamedFile},
                 {"a.txt", support::kLangCaseTwin}};
  for (const auto& [name, report] : reports) {
    const std::string text = support::LanguageString(report) + " \"C:\\OUT\\" + name + "\"";
    size_t lines = 0;
    for (const std::string& line : LogLines(tree)) {
      if (!line.ends_with(text)) continue;
      ++lines;
      EXPECT_EQ(line[0], '?') << line;
    }
    // Both jobs met the file, so reporting per job would give 2 lines.
    EXPECT_EQ(lines, 1u) << name;
  }
  for (const std::string& line : LogLines(tree)) {
    EXPECT_EQ(line.find("DS_Store"), std::string::npos) << line;
    EXPECT_EQ(line.find("Long Folder"), std::string::npos) << line;
  }
}

// Messages are numbered in the order of the files' DOS names, whatever
// order the host lists the folder in.
TEST_F(SendJobTest, MessagesAreNumberedInNameOrder) {
  std::vector<std::string> subjects;
  // The files are created out of order, so numbering by creation would not give the sorted list.
  for (const char* name : {"q", "d", "m", "a", "x", "c", "j", "f", "t", "b", "o", "h"}) {
    tree.WriteFile(std::string("out/") + name + ".txt", name);
    subjects.push_back("C:\\OUT\\" + support::UpperCase(name) + ".TXT");
  }
  std::sort(subjects.begin(), subjects.end());
  netmail::ScanNetmailFolder();
  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");
  // Subjects returns them by message number and the expected list is sorted by name, so the two
  // are equal only if the numbers follow the names.
  EXPECT_EQ(Subjects(tree), subjects);
}

TEST_F(SendJobTest, SecondRunSendsOnlyNewFiles) {
  tree.WriteFile("out/a.txt", "1");
  tree.WriteFile("out/b.txt", "2");
  netmail::ScanNetmailFolder();
  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "crash", "", "");
  ASSERT_EQ(NetmailFiles(tree).size(), 2u);

  // The next run: both messages are pending, one new file has come.
  StartRun(tree, "C:\\SEND.LOG");
  tree.WriteFile("out/c.txt", "3");
  netmail::ScanNetmailFolder();
  // The scan finds the first run's two messages still unsent; their attachments are what the jobs
  // below must skip.
  EXPECT_EQ(netmail::folderScan.PendingAttachList.size(), 2u);
  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "crash", "", "");
  // A second line for the same directory skips them too, whatever its address.
  netmail::RunSendJob("C:\\OUT\\", "2:2/1", "2:2/9", "", "", "");

  EXPECT_EQ(NetmailFiles(tree), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(HeaderOf(tree, "3.msg").subject, "C:\\OUT\\C.TXT");
  // C.TXT is sent again to the other address, since its first message was written after the scan.
  // A.TXT and B.TXT stay skipped although the address differs.
  EXPECT_EQ(HeaderOf(tree, "4.msg").subject, "C:\\OUT\\C.TXT");
}

TEST_F(SendJobTest, PathLongerThanTheSubjectIsNotAttached) {
  // 65 characters with the last backslash: C:\ + six of 9 + one of 8.
  const std::string hostDir = "d1234567/d2234567/d3234567/d4234567/d5234567/d6234567/e123456";
  const std::string dosDir =
      "C:\\D1234567\\D2234567\\D3234567\\D4234567\\D5234567\\D6234567\\E123456\\";
  ASSERT_EQ(dosDir.size(), 65u);
  // The subject field has 72 bytes, one of them for the NUL, so 71 characters fit. AB.TXT makes 65
  // + 6 = 71 and ABC.TXT makes 72. ABCDEF also makes 71, but no part of its path has a dot, so the
  // added one brings it to 72.
  tree.WriteFile(hostDir + "/ab.txt", "fits, 71");
  tree.WriteFile(hostDir + "/abc.txt", "72");
  tree.WriteFile(hostDir + "/abcdef", "71 and the trailing dot");
  netmail::ScanNetmailFolder();

  netmail::RunSendJob(dosDir, "2:2/1", "2:2/3", "", "", "");

  // A path that is too long is left out whole and not cut, since a cut subject would name another
  // file.
  EXPECT_EQ(Subjects(tree), std::vector<std::string>{dosDir + "AB.TXT"});
  ASSERT_FALSE(support::LanguageString(support::kLangPathTooLong).empty());
  EXPECT_TRUE(
      Logged(tree, '!',
             support::LanguageString(support::kLangPathTooLong) + " \"" + dosDir + "ABC.TXT\""));
  EXPECT_TRUE(
      Logged(tree, '!',
             support::LanguageString(support::kLangPathTooLong) + " \"" + dosDir + "ABCDEF.\""));
}

TEST_F(SendJobTest, TemplateArgument) {
  tree.WriteFile("out/a.txt", "1");
  tree.WriteFile("tpl/hello.tpl", "Hello\r\n");
  netmail::ScanNetmailFolder();
  struct Case {
    const char* name;
    const char* argument;
    bool missingReported;
  };
  const Case cases[] = {
      {"missing plain template", "tpl\\nope.tpl", true},
      {"existing plain template", "C:\\TPL\\HELLO.TPL", false},
      {"list argument is not tested here", "@C:\\NOPE.LST", false},
  };
  for (const Case& c : cases) {
    platform::ResetScreen();
    // Without this the scan would find the previous case's message for A.TXT pending, the job
    // would skip the file, and no message would be written.
    fs::remove_all(tree.Host("netmail"));
    StartRun(tree, "C:\\SEND.LOG");
    netmail::ScanNetmailFolder();
    netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", c.argument);
    // The relative word tpl\nope.tpl is reported as a full upper-case path, like a directory word.
    const std::string text =
        support::LanguageString(support::kLangTemplateMissing) + " \"C:\\TPL\\NOPE.TPL\"";
    // The added space checks that the cell after the closing quote is blank.
    EXPECT_EQ(Shown(text + " "), c.missingReported) << c.name;
    // The message is written in every case.
    EXPECT_EQ(NetmailFiles(tree).size(), 1u) << c.name;
  }
  const std::string logged =
      support::LanguageString(support::kLangTemplateMissing) + " \"C:\\TPL\\NOPE.TPL\"";
  // The log is not removed between the cases, so the first case's line must still be there after
  // the last one.
  EXPECT_TRUE(Logged(tree, '+', logged));
}

// Starts a run of its own for each case of a table: screen, log and an
// empty netmail folder, scanned.
void StartCase(TempTree& tree) {
  platform::ResetScreen();
  // Removing something that does not exist is no error, so this also works for the first case. An
  // old log would let an earlier case's report count for a later one.
  fs::remove(tree.Host("send.log"));
  fs::remove_all(tree.Host("netmail"));
  StartRun(tree, "C:\\SEND.LOG");
  netmail::ScanNetmailFolder();
}

// The re-test of each file before its message: a file gone since the
// search is passed over without a word; a look-up that fails otherwise is
// reported. Neither is sent, and the other files are.
TEST_F(SendJobTest, FailedRetestOfAFileIsReportedUnlessTheFileIsGone) {
  tree.WriteFile("out/a.txt", "1");
  tree.WriteFile("out/b.txt", "2");
  struct Case {
    const char* name;
    int hostErrno;
    bool reported;
  };
  const Case cases[] = {
      {"gone", ENOENT, false},
      {"disk error", EIO, true},
      {"refused", EACCES, true},
  };
  for (const Case& c : cases) {
    StartCase(tree);
    // The fault is planned after StartCase, so it meets the job and not the preparation. It fails
    // the look-up of b.txt with the case's error, although the file is there all the time.
    platform::PlannedReadIoFault() = {"b.txt", c.hostErrno, -1, platform::ReadFaultPlace::kStat};
    netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");
    // The plan stays in force until it is replaced, so it is cleared before the checks read the
    // tree.
    platform::PlannedReadIoFault() = platform::PlannedReadFault();
    EXPECT_EQ(Subjects(tree), std::vector<std::string>{"C:\\OUT\\A.TXT"}) << c.name;
    // The report carries a DOS error, so the host's errno is translated first. It is built for the
    // "gone" case too, where it must not appear.
    const std::string report =
        support::CannotReadText("C:\\OUT\\B.TXT", platform::DosErrorFromErrno(c.hostErrno));
    EXPECT_EQ(Logged(tree, '!', report), c.reported) << c.name;
    EXPECT_EQ(Shown(report), c.reported) << c.name;
    if (!c.reported) {
      // This is wider than the check above: no line of another wording may end with the file's
      // name either.
      EXPECT_FALSE(LoggedAtAll(tree, "B.TXT\"")) << c.name;
    }
  }
}

// A SEND folder that cannot be listed sends nothing and is reported once a
// run, however many SEND lines name it; the other lines go on.
TEST_F(SendJobTest, UnlistableFolderIsReportedOnceARun) {
  tree.WriteFile("locked/a.txt", "1");
  tree.WriteFile("out/b.txt", "2");
  StartCase(tree);
  platform::PlannedReadIoFault() = {"locked", EIO, -1, platform::ReadFaultPlace::kListing};
  netmail::RunSendJob("C:\\LOCKED", "2:2/1", "2:2/3", "", "", "");
  // The job between the two failing ones shows that the failure does not stop later SEND lines.
  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");
  netmail::RunSendJob("C:\\LOCKED", "2:2/1", "2:2/3", "", "", "");
  platform::PlannedReadIoFault() = platform::PlannedReadFault();
  EXPECT_EQ(Subjects(tree), std::vector<std::string>{"C:\\OUT\\B.TXT"});
  const std::string report = support::CannotReadText("C:\\LOCKED\\", platform::kDosDiskReadError);
  int reports = 0;
  for (const std::string& line : LogLines(tree)) reports += line.ends_with(report) ? 1 : 0;
  EXPECT_EQ(reports, 1);
  // The folder exists but cannot be read, so calling it missing would be wrong.
  EXPECT_FALSE(LoggedAtAll(
      tree, support::LanguageString(support::kLangDirectoryMissing) + " \"C:\\LOCKED\\\""));
}

TEST_F(SendJobTest, TimedOutWaitMakesTheJobSilent) {
  tree.WriteFile("out/a.txt", "1");
  netmail::ScanNetmailFolder();
  // The flag is set after the scan and before the jobs, so it is the jobs that have to notice it.
  mailer::MailerWaitTimedOut = true;
  std::vector<std::string> before;
  // The whole screen is compared and not just the message window, so output in any row would show.
  for (int row = 1; row <= 25; ++row) before.push_back(platform::ScreenRowText(row));

  netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", "");
  // Both the directory and the template are missing here, and each would be reported in a normal
  // run.
  netmail::RunSendJob("C:\\MISSING", "2:2/1", "2:2/3", "", "", "C:\\NOPE.TPL");

  EXPECT_TRUE(NetmailFiles(tree).empty());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(platform::ScreenRowText(row), before[row - 1]);
  // The log must not even be created, which is stricter than having no lines in it.
  EXPECT_FALSE(tree.Exists("send.log"));
}

}  // namespace
