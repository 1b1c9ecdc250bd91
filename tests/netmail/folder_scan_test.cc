// The netmail folder scan over real temporary netmail folders: which numbers
// count, which files count as attached by own pending messages, what is
// reported for files that cannot be read, and the progress figures.
#include "netmail/folder_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"
#include "support_files/run_start.h"
#include "support_files/log_lines.h"
#include "support_files/test_tree.h"

namespace {

// The texts of the pending-attach list, in its order.
std::vector<std::string> PendingTexts() {
  std::vector<std::string> texts;
  const netmail::PackedTexts& list = netmail::folderScan.PendingAttachList;
  for (size_t i = 0; i < list.size(); ++i) texts.emplace_back(list[i]);
  return texts;
}

// A stored message file: the encoded header followed by `text`.
std::string MessageBytes(const std::string& from, const std::string& subject,
                         const std::string& text, uint16_t attribute = netmail::OwnAttributes) {
  netmail::MsgHeaderRecord header;
  header.fromUserName = from;
  header.toUserName = "Sysop";
  header.subject = subject;
  header.dateTime = "5 Dec 26  09:03:07";
  header.attribute = attribute;
  uint8_t bytes[netmail::kMsgHeaderSize];
  netmail::EncodeMsgHeader(header, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), netmail::kMsgHeaderSize) + text;
}

std::string IdLine() {
  return "\x01" + support::RevealHiddenText(support::ProgramIdText) + " " +
         support::RevealHiddenText(support::VersionText) + "\r";
}

std::string OwnText() { return "\x01INTL 2:2/3 2:2/1\r" + IdLine() + "\x01Via x\r"; }

// The pattern the scan looks for: byte 1 and the identifier text.
std::string IdPattern() { return "\x01" + support::RevealHiddenText(support::ProgramIdText); }

// The digits of the percent figure (the bottom title follows them).
std::string PercentFigure() {
  std::string text =
      platform::ScreenRowText(support::kPercentRow).substr(support::kPercentColumn - 1);
  return text.substr(0, text.find_first_not_of("0123456789"));
}

// The text written directly at `row`, `column` (1-based), up to the next blank.
std::string FieldAt(int row, int column) {
  std::string text = platform::ScreenRowText(row).substr(column - 1);
  return text.substr(0, text.find(' '));
}

// Whether the tree's scan.log holds a line that starts with `mark` and ends
// with `text`.
bool LoggedIn(const TempTree& tree, char mark, const std::string& text) {
  for (const std::string& line : SplitLogLines(tree.ReadFile("scan.log"))) {
    if (!line.empty() && line[0] == mark && line.ends_with(text)) return true;
  }
  return false;
}

class FolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRun(tree, "C:\\SCAN.LOG");
    tree.MakeDir("files");
  }

  // Writes an own pending message `number` attaching files/<name>, which is
  // created too.
  void WriteOwnMessage(int number, const std::string& name) {
    tree.WriteFile("files/" + name, "data");
    tree.WriteFile("netmail/" + std::to_string(number) + ".msg",
                   MessageBytes(support::RevealHiddenText(support::ProgramName),
                                "C:\\FILES\\" + name, OwnText()));
  }

  bool Logged(char mark, const std::string& text) const { return LoggedIn(tree, mark, text); }

  TempTree tree;
};

TEST_F(FolderScanTest, EmptyFolderRecordsNothing) {
  netmail::ScanNetmailFolder();
  EXPECT_TRUE(netmail::folderScan.NetmailScanned);
  EXPECT_EQ(netmail::folderScan.MsgFileCount, 0);
  EXPECT_EQ(netmail::folderScan.MsgNumbersDone, 0);
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 0);
  EXPECT_TRUE(netmail::folderScan.PendingAttachList.empty());
  EXPECT_EQ(
      std::count(netmail::folderScan.NumberMap.begin(), netmail::folderScan.NumberMap.end(), 1), 0);
  EXPECT_EQ(netmail::folderScan.NumberMap.size(), 65536u);
}

// Which entries count and which numbers they record. Every foreign message
// here is readable; the open-failure cases are checked by their report.
struct NumberCase {
  const char* name;
  std::vector<std::string> messages;     // host names of foreign message files
  std::vector<std::string> directories;  // host names of directories in the folder
  uint32_t fileCount, numbersDone;
  uint16_t highest;
  std::vector<int> recorded;             // numbers marked in NumberMap
  bool openFailureShown;                 // language string 34 was reported
  const char* percent;                   // the percent figure at the end
};

TEST(FolderScanNumbers, NumbersFromEntryNames) {
  const NumberCase cases[] = {
      {"leading zero shares the number", {"7.msg", "07.msg"}, {}, 2, 1, 7, {7}, false, "50"},
      {"name that is not a number reads as 0", {"abc.msg"}, {}, 1, 1, 0, {0}, true, "100"},
      {"directory named like a message", {"2.msg"}, {"5.MSG"}, 2, 2, 5, {2, 5}, true, "100"},
      {"number above any message number counted only", {"3.msg", "65536.msg"}, {}, 2, 1, 3, {3},
       false, "50"},
      {"one of eight rounds up", {"1.msg", "70000.msg", "70001.msg", "70002.msg", "70003.msg",
                                  "70004.msg", "70005.msg", "70006.msg"},
       {}, 8, 1, 1, {1}, false, "13"},
      {"highest of several, not the last listed", {"12.msg", "300.msg", "31999.msg", "32000.msg"},
       {}, 4, 4, 32000, {12, 300, 31999, 32000}, false, "100"},
      {"numbers above 32000 up to 65535", {"31999.msg", "32001.msg", "65535.msg"}, {}, 3, 3,
       65535, {31999, 32001, 65535}, false, "100"},
      {"other extensions are not messages", {"4.msg", "9.pkt", "10.bak"}, {}, 1, 1, 4, {4},
       false, "100"},
      // Only a number's own name is the file its open reads: 007.msg marks 7,
      // whose 7.MSG is missing.
      {"leading zeros alone", {"007.msg"}, {}, 1, 1, 7, {7}, true, "100"},
      {"0 and 00 share 0", {"00.msg", "0.msg"}, {}, 2, 1, 0, {0}, false, "50"},
      {"digits then letters read as the digits", {"5a.msg", "5.msg"}, {}, 2, 1, 5, {5}, false,
       "50"},
      {"eight digits, above any message number", {"12345678.msg", "9.msg"}, {}, 2, 1, 9, {9},
       false, "50"},
  };
  for (const NumberCase& c : cases) {
    TempTree tree;
    StartRun(tree, "C:\\SCAN.LOG");
    for (const std::string& name : c.messages) {
      tree.WriteFile("netmail/" + name, MessageBytes("Sysop", "C:\\X.ZIP", "text\r"));
    }
    for (const std::string& name : c.directories) tree.MakeDir("netmail/" + name);

    netmail::ScanNetmailFolder();

    EXPECT_EQ(netmail::folderScan.MsgFileCount, c.fileCount) << c.name;
    EXPECT_EQ(netmail::folderScan.MsgNumbersDone, c.numbersDone) << c.name;
    EXPECT_EQ(netmail::folderScan.HighestMsgNumber, c.highest) << c.name;
    std::vector<int> recorded;
    for (size_t n = 0; n < netmail::folderScan.NumberMap.size(); ++n) {
      if (netmail::folderScan.NumberMap[n] != 0) recorded.push_back(static_cast<int>(n));
    }
    EXPECT_EQ(recorded, c.recorded) << c.name;
    bool shown = false;
    for (int row = 10; row <= 13; ++row) {
      shown = shown || platform::ScreenRowText(row).substr(12).starts_with(
                           support::LanguageString(support::kLangOpenFailed));
    }
    EXPECT_EQ(shown, c.openFailureShown) << c.name;
    EXPECT_EQ(PercentFigure(), c.percent) << c.name;
    EXPECT_TRUE(netmail::folderScan.PendingAttachList.empty()) << c.name;
  }
}

// Messages are opened by the host names the listing gave, in whatever case
// they are stored; where the folder handle cannot open, by their paths; the
// scan finds the same own messages either way.
TEST(FolderScanHostNames, EveryStoredCaseIsOpenedWithOrWithoutTheFolderHandle) {
  for (const bool lackHandles : {false, true}) {
    TempTree tree;
    StartRun(tree, "C:\\SCAN.LOG");
    const std::string program = support::RevealHiddenText(support::ProgramName);
    for (const char* file : {"a.zip", "b.zip", "c.zip", "d.zip", "e.zip"}) {
      tree.WriteFile(std::string("files/") + file, "data");
    }
    tree.WriteFile("netmail/2.msg", MessageBytes(program, "C:\\FILES\\A.ZIP", OwnText()));
    tree.WriteFile("netmail/3.MSG", MessageBytes(program, "C:\\FILES\\B.ZIP", OwnText()));
    tree.WriteFile("netmail/4.Msg", MessageBytes(program, "C:\\FILES\\C.ZIP", OwnText()));
    tree.WriteFile("netmail/06.msg", MessageBytes(program, "C:\\FILES\\D.ZIP", OwnText()));
    tree.WriteFile("netmail/7.msg", MessageBytes(program, "C:\\FILES\\E.ZIP", OwnText()));
    platform::PlannedIoFault().lackedSteps =
        lackHandles ? unsigned{platform::kLackFolderHandles} : 0u;
    netmail::ScanNetmailFolder();
    platform::PlannedIoFault() = platform::PlannedFault();

    const char* name = lackHandles ? "by path" : "on the folder handle";
    EXPECT_EQ(PendingTexts(),
              (std::vector<std::string>{"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP", "C:\\FILES\\C.ZIP",
                                        "C:\\FILES\\E.ZIP"}))
        << name;
    EXPECT_EQ(netmail::folderScan.PendingAttachNumbers, (std::vector<uint16_t>{2, 3, 4, 7}))
        << name;
    EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 7) << name;
    // 06.MSG marks 6, and the open of 6.MSG finds no such file.
    ASSERT_FALSE(support::LanguageString(support::kLangOpenFailed).empty());
    EXPECT_TRUE(LoggedIn(
        tree, '?', support::LanguageString(support::kLangOpenFailed) + " \"C:\\NETMAIL\\6.MSG\""))
        << name;
  }
}

// A message that cannot be opened or read is reported with its name and
// passed over: its number still counts, and the scan goes on to the next.
TEST(FolderScanUnreadable, UnreadableMessageIsSkippedWithItsName) {
  struct Case {
    const char* name;
    bool directory;         // 5.MSG is a directory, not a file
    int hostErrno;          // the planned host failure of 5.msg, 0 for none
    long readsBeforeFault;  // negative: at the open
  };
  const Case cases[] = {
      {"a directory named like a message", true, 0, -1},
      {"open fails with EIO", false, EIO, -1},
      {"open refused with EACCES", false, EACCES, -1},
      {"header read fails with EIO", false, EIO, 0},
      {"text read fails with EIO", false, EIO, 1},
  };
  for (const Case& c : cases) {
    TempTree tree;
    StartRun(tree, "C:\\SCAN.LOG");
    const std::string program = support::RevealHiddenText(support::ProgramName);
    tree.WriteFile("files/a.zip", "data");
    tree.WriteFile("files/b.zip", "data");
    if (c.directory) {
      tree.MakeDir("netmail/5.MSG");
    } else {
      tree.WriteFile("netmail/5.msg", MessageBytes(program, "C:\\FILES\\B.ZIP", OwnText()));
    }
    tree.WriteFile("netmail/6.msg", MessageBytes(program, "C:\\FILES\\A.ZIP", OwnText()));
    if (c.hostErrno != 0) {
      platform::PlannedReadIoFault() = {"5.msg", c.hostErrno, c.readsBeforeFault};
    }

    netmail::ScanNetmailFolder();
    platform::PlannedReadIoFault() = platform::PlannedReadFault();

    ASSERT_FALSE(support::LanguageString(support::kLangOpenFailed).empty());
    EXPECT_TRUE(LoggedIn(
        tree, '?', support::LanguageString(support::kLangOpenFailed) + " \"C:\\NETMAIL\\5.MSG\""))
        << c.name;
    EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 6) << c.name;
    EXPECT_EQ(PendingTexts(), std::vector<std::string>{"C:\\FILES\\A.ZIP"})
        << c.name;
  }
}

// The scan only reads: an own message that may not be written is still
// pending, and the scan neither changes nor needs to write it.
TEST_F(FolderScanTest, ReadOnlyOwnMessageIsPending) {
  WriteOwnMessage(3, "A.ZIP");
  const std::string before = tree.ReadFile("netmail/3.msg");
  std::filesystem::permissions(tree.Host("netmail/3.msg"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
  netmail::ScanNetmailFolder();
  EXPECT_EQ(PendingTexts(), std::vector<std::string>{"C:\\FILES\\A.ZIP"});
  EXPECT_EQ(tree.ReadFile("netmail/3.msg"), before);
}

// A pipe named like a message would block a reader that waits for a writer.
TEST_F(FolderScanTest, PipeNamedLikeAMessageNeverBlocks) {
  ASSERT_EQ(mkfifo(tree.Host("netmail/4.msg").c_str(), 0666), 0);
  WriteOwnMessage(2, "A.ZIP");
  WriteOwnMessage(7, "B.ZIP");
  netmail::ScanNetmailFolder();
  EXPECT_EQ(PendingTexts(),
            (std::vector<std::string>{"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"}));
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 7);
}

TEST_F(FolderScanTest, OwnMessagesAbove32000ArePending) {
  WriteOwnMessage(31999, "A.ZIP");
  WriteOwnMessage(32001, "B.ZIP");
  WriteOwnMessage(65535, "C.ZIP");
  netmail::ScanNetmailFolder();
  EXPECT_EQ(PendingTexts(),
            (std::vector<std::string>{"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP", "C:\\FILES\\C.ZIP"}));
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 65535);
  EXPECT_EQ(netmail::folderScan.MsgNumbersDone, 3u);
  EXPECT_EQ(PercentFigure(), "100");
}

TEST_F(FolderScanTest, ShortFileIsSkippedWithReportAndTheScanGoesOn) {
  tree.WriteFile("netmail/3.msg",
                 MessageBytes(support::RevealHiddenText(support::ProgramName), "C:\\X", "")
                     .substr(0, netmail::kMsgHeaderSize - 1));
  tree.WriteFile("netmail/4.msg", "");
  WriteOwnMessage(5, "B.ZIP");

  netmail::ScanNetmailFolder();

  ASSERT_FALSE(support::LanguageString(support::kLangShortMessage).empty());
  EXPECT_TRUE(
      Logged('?', support::LanguageString(support::kLangShortMessage) + " \"C:\\NETMAIL\\3.MSG\""));
  EXPECT_TRUE(
      Logged('?', support::LanguageString(support::kLangShortMessage) + " \"C:\\NETMAIL\\4.MSG\""));
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 5);
  EXPECT_EQ(netmail::folderScan.MsgNumbersDone, 3);
  EXPECT_EQ(PendingTexts(), std::vector<std::string>{"C:\\FILES\\B.ZIP"});
  // The short files are left as they were.
  EXPECT_EQ(tree.ReadFile("netmail/4.msg"), "");
}

// The three conditions of an own pending message, each broken on its own.
struct OwnCase {
  const char* name;
  std::string from;
  std::string subject;  // the file files/A.ZIP exists; others do not
  std::string text;
  std::vector<std::string> listed;
  uint16_t attribute = netmail::OwnAttributes;
};

TEST(FolderScanOwnMessages, OwnPendingMessagesAreRecognised) {
  support::InstallProgramKey(support::ProgramKey);
  const std::string program = support::RevealHiddenText(support::ProgramName);
  const std::string tag = support::RevealHiddenText(support::SenderTag);
  const std::string id = IdLine();
  const std::string pattern = IdPattern();
  std::string lowerProgram = program;
  for (char& ch : lowerProgram) ch = static_cast<char>(std::tolower(ch));
  // The pattern's last byte is the 32768th text byte, or the one after it.
  const std::string within(netmail::MessageTextCapacity - pattern.size(), 'x');
  const std::string beyond(netmail::MessageTextCapacity - pattern.size() + 1, 'x');
  const OwnCase cases[] = {
      {"program name as From", program, "C:\\FILES\\A.ZIP", OwnText(), {"C:\\FILES\\A.ZIP"}},
      {"custom From ending in the tag", "Fred Bloggs@" + tag, "C:\\FILES\\A.ZIP", OwnText(),
       {"C:\\FILES\\A.ZIP"}},
      {"lower-case subject listed upper-case", program, "c:\\files\\a.zip", OwnText(),
       {"C:\\FILES\\A.ZIP"}},
      {"identifier line as the last bytes read", program, "C:\\FILES\\A.ZIP", within + id,
       {"C:\\FILES\\A.ZIP"}},
      {"foreign From", "Fred Bloggs", "C:\\FILES\\A.ZIP", OwnText(), {}},
      {"From of the tag's last character only", tag.substr(1), "C:\\FILES\\A.ZIP", OwnText(), {}},
      {"program name in another case", lowerProgram, "C:\\FILES\\A.ZIP", OwnText(), {}},
      {"attached file gone", program, "C:\\FILES\\GONE.ZIP", OwnText(), {}},
      {"no identifier line", program, "C:\\FILES\\A.ZIP", "\x01INTL 2:2/3 2:2/1\rHello\r", {}},
      {"identifier without its byte 1", program, "C:\\FILES\\A.ZIP", id.substr(1), {}},
      {"identifier line beyond 32768 bytes", program, "C:\\FILES\\A.ZIP", beyond + id, {}},
      {"Local bit clear: an inbound look-alike", program, "C:\\FILES\\A.ZIP", OwnText(), {},
       static_cast<uint16_t>(netmail::OwnAttributes & ~netmail::kMsgLocal)},
      {"Local bit alone of the attributes", program, "C:\\FILES\\A.ZIP", OwnText(),
       {"C:\\FILES\\A.ZIP"}, netmail::kMsgLocal},
  };
  for (const OwnCase& c : cases) {
    TempTree tree;
    StartRun(tree, "C:\\SCAN.LOG");
    tree.WriteFile("files/a.zip", "data");
    tree.WriteFile("netmail/1.msg", MessageBytes(c.from, c.subject, c.text, c.attribute));

    netmail::ScanNetmailFolder();

    EXPECT_EQ(PendingTexts(), c.listed) << c.name;
    EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 1) << c.name;
  }
}

TEST_F(FolderScanTest, EveryOwnPendingMessageIsListedBeyond256) {
  constexpr int kMessages = 300;
  for (int n = 1; n <= kMessages; ++n) WriteOwnMessage(n, "F" + std::to_string(n) + ".ZIP");
  tree.WriteFile("netmail/301.msg", MessageBytes("Fred", "C:\\FILES\\F1.ZIP", "text\r"));

  netmail::ScanNetmailFolder();

  ASSERT_EQ(netmail::folderScan.PendingAttachList.size(), static_cast<size_t>(kMessages));
  // Listed in ascending message number.
  for (int n = 1; n <= kMessages; ++n) {
    EXPECT_EQ(netmail::folderScan.PendingAttachList[n - 1],
              "C:\\FILES\\F" + std::to_string(n) + ".ZIP");
  }
  EXPECT_TRUE(netmail::IsPendingAttach("C:\\FILES\\F300.ZIP"));
  EXPECT_FALSE(netmail::IsPendingAttach("C:\\FILES\\F301.ZIP"));
  EXPECT_FALSE(netmail::IsPendingAttach("C:\\FILES\\F30.ZI"));
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 301);
}

// More "*.MSG" entries than there are message numbers: the count and the
// figure keep counting past 65535.
TEST_F(FolderScanTest, CountKeepsGoingPast65535Entries) {
  constexpr int kEntries = 65537;
  // Names that read as no number: each counts, none is a number of its own.
  // Links to a few files make the entries cheaply (within the host's limit
  // of links to one file).
  std::string target;
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "netmail/x" + std::to_string(i) + ".msg";
    if (i % 60000 == 0) {
      tree.WriteFile(name, "");
      target = tree.Host(name);
    } else {
      ASSERT_EQ(link(target.c_str(), tree.Host(name).c_str()), 0) << name;
    }
  }
  WriteOwnMessage(1, "A.ZIP");

  netmail::ScanNetmailFolder();

  EXPECT_EQ(netmail::folderScan.MsgFileCount, static_cast<uint32_t>(kEntries + 1));
  EXPECT_EQ(netmail::folderScan.MsgNumbersDone, 2u) << "0 (the names) and 1";
  EXPECT_EQ(PercentFigure(), "0") << "2 of 65538";
  EXPECT_EQ(PendingTexts(), std::vector<std::string>{"C:\\FILES\\A.ZIP"});
}

TEST_F(FolderScanTest, ProgressShowsTheLastMessageAndTheFullFigure) {
  WriteOwnMessage(9, "A.ZIP");
  tree.WriteFile("netmail/10.msg", MessageBytes("Fred", "C:\\X", "text\r"));
  tree.WriteFile("netmail/11.msg", MessageBytes("Fred", "C:\\X", "text\r"));

  netmail::ScanNetmailFolder();

  EXPECT_EQ(FieldAt(support::kCurrentItemRow, support::CurrentItemColumn()), "11.MSG");
  EXPECT_EQ(
      platform::Screen().cells[support::kCurrentItemRow - 1][support::CurrentItemColumn() - 1].attr,
      support::kFieldAttr);
  EXPECT_EQ(PercentFigure(), "100");
  EXPECT_EQ(platform::Screen().cells[support::kPercentRow - 1][support::kPercentColumn - 1].attr,
            support::kFieldAttr);
  // The bar: 50 full blocks on row 17 from column 16.
  EXPECT_EQ(platform::ScreenRowText(17).substr(15, 50), std::string(50, '\xDB'));
}

// Two surveys in one process with changes made on disk between them: the
// second sees the names and the headers as they are then, not as the first
// one found them.
TEST_F(FolderScanTest, ASecondSurveySeesTheFolderAsItIsNow) {
  const std::string program = support::RevealHiddenText(support::ProgramName);
  WriteOwnMessage(3, "a.zip");
  tree.WriteFile("netmail/5.msg", MessageBytes("Sysop", "C:\\FILES\\B.ZIP", OwnText()));
  tree.WriteFile("files/b.zip", "data");
  netmail::SurveyNetmailFolder();
  ASSERT_EQ(PendingTexts(), std::vector<std::string>{"C:\\FILES\\A.ZIP"});
  ASSERT_EQ(netmail::folderScan.HighestMsgNumber, 5);

  // 3 now foreign, 5 now own, 9 new and own; 12 made as 012.msg.
  tree.WriteFile("netmail/3.msg", MessageBytes("Sysop", "C:\\FILES\\A.ZIP", OwnText()));
  tree.WriteFile("netmail/5.msg", MessageBytes(program, "C:\\FILES\\B.ZIP", OwnText()));
  WriteOwnMessage(9, "c.zip");
  tree.WriteFile("netmail/012.msg", MessageBytes(program, "C:\\FILES\\A.ZIP", OwnText()));
  netmail::ResetFolderScan();
  netmail::SurveyNetmailFolder();
  EXPECT_EQ(PendingTexts(),
            (std::vector<std::string>{"C:\\FILES\\B.ZIP", "C:\\FILES\\C.ZIP"}));
  EXPECT_EQ(netmail::folderScan.PendingAttachNumbers, (std::vector<uint16_t>{5, 9}));
  EXPECT_EQ(netmail::folderScan.HighestMsgNumber, 12);
  EXPECT_EQ(netmail::folderScan.MsgFileCount, 4u);
}

}  // namespace

// Texts side by side in one byte string stay apart: a text is never found
// by a neighbour's bytes, and the first of equal texts is the one found.
TEST(PackedTextsTest, TextsKeepTheirBoundsAndOrder) {
  netmail::PackedTexts list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.find("C:\\A"), 0u);
  for (const char* text : {"C:\\A", "B", "", "C:\\AB", "C:\\A"}) list.push_back(text);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], "C:\\A");
  EXPECT_EQ(list[1], "B");
  EXPECT_EQ(list[2], "");
  EXPECT_EQ(list[3], "C:\\AB");
  const struct {
    const char* text;
    size_t at;
  } finds[] = {{"C:\\A", 0}, {"B", 1}, {"", 2}, {"C:\\AB", 3}, {"C:\\AB" "C:\\A", 5},
               {"C:\\", 5},  {"AB", 5}};
  for (const auto& f : finds) EXPECT_EQ(list.find(f.text), f.at) << f.text;
}

TEST_F(FolderScanTest, PendingLookupMatchesWholeTextsOnly) {
  WriteOwnMessage(1, "AB.ZIP");
  WriteOwnMessage(2, "A.ZIP");

  netmail::ScanNetmailFolder();

  ASSERT_EQ(PendingTexts(), (std::vector<std::string>{"C:\\FILES\\AB.ZIP", "C:\\FILES\\A.ZIP"}));
  EXPECT_TRUE(netmail::IsPendingAttach("C:\\FILES\\A.ZIP"));
  EXPECT_TRUE(netmail::IsPendingAttach("C:\\FILES\\AB.ZIP"));
  EXPECT_FALSE(netmail::IsPendingAttach("C:\\FILES\\AB.ZIPC:\\FILES\\A.ZIP"));
  EXPECT_FALSE(netmail::IsPendingAttach("C:\\FILES\\A"));
  EXPECT_FALSE(netmail::IsPendingAttach(""));
}
