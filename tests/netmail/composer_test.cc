/*
 * Calls netmail::ComposeMessage and checks what it leaves behind: the bytes of the .msg file, the
 * returned number, the log lines, a row of the screen and, when a write fails, the exit code and
 * standard error text. The fixture resets shared state and pins a virtual clock before a test, so
 * dates and serials are constants. The program is given paths on drive C:, while the tests reach
 * the same files through TempTree by relative host names. Loops over cases either reset that state
 * again or move on to a fresh message number. Disk-full tests run the call in a child process,
 * then read the files it left.
 */
#include "netmail/composer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mailer/mailer_state.h"
#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_state.h"
#include "netmail/send_job.h"
#include "platform/clock.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/activity_log.h"
#include "support/byte_order.h"
#include "support/language.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/support_state.h"
#include "support_files/log_lines.h"
#include "support_files/test_tree.h"

namespace {

// The texts of the pending-attach list, in its order.
std::vector<std::string> PendingTexts() {
  // Copying into plain strings lets a test compare the whole list with one EXPECT_EQ, so order,
  // count and duplicates all matter.
  std::vector<std::string> texts;
  const netmail::PackedTexts& list = netmail::folderScan.PendingAttachList;
  for (size_t i = 0; i < list.size(); ++i) texts.emplace_back(list[i]);
  return texts;
}

// Saturday 5 December 2026, 09:03:07: seconds since 1970 are 1796461387
// (6b13d34b).
constexpr char kSerialSeconds[] = "6b13d34b";
// The log pads a one-digit hour with a blank, whereas the header date and the routing line write
// the same moment as 09:03:07.
constexpr char kLogTime[] = " 9:03:07";
constexpr char kPath[] = "C:\\FILES\\README.TXT";

// `text` followed by NUL bytes up to `size`.
std::string ZeroFilled(const std::string& text, size_t size) {
  // The subtraction is unsigned, so a text longer than size would ask for an enormous string and
  // throw. For kPath, 19 characters, and a size of 72 it adds 53 NUL bytes.
  return text + std::string(size - text.size(), '\0');
}

// Looked up at each call, so the result follows whichever language file is loaded at that moment.
std::string Month() { return support::MonthName(12).substr(0, 3); }

// The cut at 35 leaves room for the closing NUL in the 36-byte header field, whatever length the
// translated name has.
std::string DefaultTo() {
  return std::string("NetAttach-FA " + support::LanguageString(support::kLangDefaultToName))
      .substr(0, 35);
}

// The routing line for origin `orig` (with its domain) and time zone `zone`.
std::string RouteLine(const std::string& orig, const std::string& zone) {
  // Day, year and time are literals that match the clock set in SetUp; a test that moves the clock
  // has to build its own line. An empty zone still leaves the blank after the time, so the line
  // then ends in "09:03:07 " and the carriage return.
  return "\x01Via NetAttach-FA 1.00 " + orig + ", " + Month() + " 05, 2026 at 09:03:07 " + zone +
         "\r";
}

class ComposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    tree_.UseLanguageFile();
    tree_.MakeDir("netmail");
    support::settings.netmailDir = "C:\\NETMAIL\\";
    support::settings.timeZone = "CET";
    // Must agree with kSerialSeconds, kLogTime and the date literals below; changing one means
    // changing them all.
    platform::UseVirtualClock(2026, 12, 5, 9, 3, 7);
    // A TZUTC value inherited from the shell that runs the tests would add a line to the message
    // text and break the byte comparisons.
    unsetenv("TZUTC");
  }
  // The environment, the clock and the planned fault belong to the whole process, so they are put
  // back here even when an ASSERT ended the test early.
  void TearDown() override {
    unsetenv("TZUTC");
    platform::UseHostClock();
    platform::PlannedIoFault() = platform::PlannedFault();
  }

  // Not part of SetUp: only the tests that read or fail the log open it, after setting its name.
  void UseLog() {
    support::settings.logEnabled = true;
    support::settings.logFile = "C:\\NETATTCH.LOG";
    support::OpenLog(support::settings.logFile);
  }

  // The log's event lines (mark, blank, time, two blanks, text), CR LF dropped.
  std::vector<std::string> LogEvents() const {
    // Lines that start with '-' and empty ones are left out, so an index into the result counts
    // event lines only.
    std::vector<std::string> events;
    for (const std::string& line : SplitLogLines(tree_.ReadFile("netattch.log"))) {
      if (!line.empty() && line[0] != '-') events.push_back(line);
    }
    return events;
  }

  TempTree tree_;
};

// One call of ComposeMessage with the file it should give. The domain is kept apart from the two
// addresses because it is a separate argument and shows up only in the text, not in the binary
// address fields.
struct MessageCase {
  const char* name;
  uint16_t number;
  netmail::Flavour flavour;
  support::FidoAddress dest, orig;
  const char* domain;
  uint16_t attribute;
  std::string text;  // everything after the header
};

// These helpers each switch on one flag of a default-made Flavour and rely on the others starting
// out false. A flag that was on by default would show as an extra word in the FLAGS line or a
// changed attribute.
netmail::Flavour Crash() { netmail::Flavour f; f.crash = true; return f; }
netmail::Flavour Hold() { netmail::Flavour f; f.hold = true; return f; }
netmail::Flavour Normal() { netmail::Flavour f; f.normal = true; return f; }
netmail::Flavour Direct() { netmail::Flavour f; f.direct = true; return f; }
netmail::Flavour Immediate() { netmail::Flavour f; f.immediate = true; return f; }

std::string Pid() { return "\x01PID: NetAttach-FA 1.00\r"; }
// MsgSerial of message `number`: four lower-case hex digits, then the seconds.
std::string Serial(uint16_t number) {
  // Four digits and the closing NUL. The largest number, 65535, gives ffff, so nothing is cut.
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04x", number);
  return digits + std::string(kSerialSeconds);
}

TEST_F(ComposerTest, WritesHeaderAndKludgeLinesByteForByte) {
  // As soon as one address has a point, both are written with one, as in 2:2/3.3 and 2:2/1.0, but
  // TOPT and FMPT appear only for a point that is not 0. Crash raises the attribute from 401 to
  // 403 and hold to 913; direct and immediate leave it at 401 and show only as a FLAGS word. The
  // literal is split after \x01 before FLAGS and FMPT because F is a hex digit and would otherwise
  // be read as part of the escape.
  const MessageCase cases[] = {
      {"both points 0", 17, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", 401,
       "\x01INTL 2:2/3 2:2/1\r\x01MSGID: 2:2/1 " + Serial(0x0011) + "\r" + Pid() +
           "\x01" "FLAGS  FIL KFS PVT K/S\r" + RouteLine("2:2/1", "CET")},
      {"destination point 3", 17, Normal(), {2, 2, 3, 3}, {2, 2, 1, 0}, "", 401,
       "\x01TOPT 3\r\x01INTL 2:2/3.3 2:2/1.0\r\x01MSGID: 2:2/1.0 " + Serial(0x0011) + "\r" +
           Pid() + "\x01" "FLAGS  FIL KFS PVT K/S\r" + RouteLine("2:2/1.0", "CET")},
      {"origin point 7", 17, Normal(), {2, 2, 3, 0}, {2, 2, 1, 7}, "", 401,
       "\x01" "FMPT 7\r\x01INTL 2:2/3.0 2:2/1.7\r\x01MSGID: 2:2/1.7 " + Serial(0x0011) + "\r" +
           Pid() + "\x01" "FLAGS  FIL KFS PVT K/S\r" + RouteLine("2:2/1.7", "CET")},
      {"both points", 17, Normal(), {2, 2, 3, 3}, {2, 2, 1, 7}, "", 401,
       "\x01TOPT 3\r\x01" "FMPT 7\r\x01INTL 2:2/3.3 2:2/1.7\r\x01MSGID: 2:2/1.7 " +
           Serial(0x0011) + "\r" + Pid() + "\x01" "FLAGS  FIL KFS PVT K/S\r" +
           RouteLine("2:2/1.7", "CET")},
      {"crash from a point", 17, Crash(), {2, 2, 3, 0}, {2, 2, 1, 4}, "", 403,
       "\x01" "FMPT 4\r\x01INTL 2:2/3.0 2:2/1.4\r\x01MSGID: 2:2/1.4 " + Serial(0x0011) + "\r" +
           Pid() + "\x01" "FLAGS  FIL KFS PVT K/S CRA\r" + RouteLine("2:2/1.4", "CET")},
      {"hold", 17, Hold(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", 913,
       "\x01INTL 2:2/3 2:2/1\r\x01MSGID: 2:2/1 " + Serial(0x0011) + "\r" + Pid() +
           "\x01" "FLAGS  FIL KFS PVT K/S HLD\r" + RouteLine("2:2/1", "CET")},
      {"direct", 17, Direct(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", 401,
       "\x01INTL 2:2/3 2:2/1\r\x01MSGID: 2:2/1 " + Serial(0x0011) + "\r" + Pid() +
           "\x01" "FLAGS  FIL KFS PVT K/S DIR\r" + RouteLine("2:2/1", "CET")},
      {"immediate", 17, Immediate(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", 401,
       "\x01INTL 2:2/3 2:2/1\r\x01MSGID: 2:2/1 " + Serial(0x0011) + "\r" + Pid() +
           "\x01" "FLAGS  FIL KFS PVT K/S IMM\r" + RouteLine("2:2/1", "CET")},
      {"number 10 and a domain", 10, Normal(), {21, 65535, 300, 0}, {2, 240, 5, 0}, "@fidonet",
       401,
       "\x01INTL 21:65535/300 2:240/5\r\x01MSGID: 2:240/5@fidonet 000a6b13d34b\r" +
           Pid() + "\x01" "FLAGS  FIL KFS PVT K/S\r" + RouteLine("2:240/5@fidonet", "CET")},
  };
  for (const auto& c : cases) {
    // The reset also reaches the settings, so the folder and the time zone are set again after it,
    // not before.
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    support::settings.netmailDir = "C:\\NETMAIL\\";
    support::settings.timeZone = "CET";
    const std::string host = "netmail/" + std::to_string(c.number) + ".msg";
    // Most cases share number 17. With the file of the case before still there, the composer would
    // move on to 18 and the check of the returned number would fail. Removing a file that does not
    // exist is harmless.
    std::filesystem::remove(tree_.Host(host));
    ASSERT_EQ(netmail::ComposeMessage(c.number, c.flavour, c.dest, c.orig, c.domain, kPath, ""),
              c.number)
        << c.name;
    const std::string file = tree_.ReadFile(host);
    // Checked with ASSERT before the fields are read: in a file shorter than the header, the
    // substr calls could start past the end and throw. The exact size also rules out stray bytes
    // after the text.
    ASSERT_EQ(file.size(), netmail::kMsgHeaderSize + c.text.size()) << c.name;
    EXPECT_EQ(file.substr(0, 36), ZeroFilled("NetAttach-FA", 36)) << c.name;
    EXPECT_EQ(file.substr(36, 36), ZeroFilled(DefaultTo(), 36)) << c.name;
    EXPECT_EQ(file.substr(72, 72), ZeroFilled(kPath, 72)) << c.name;
    // The date text has 19 characters with two blanks before the time, which leaves one NUL in its
    // 20 bytes.
    EXPECT_EQ(file.substr(144, 20), ZeroFilled("05 Dec 26  09:03:07", 20)) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kTimesReadOffset), 0) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kDestNodeOffset), c.dest.node) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kOrigNodeOffset), c.orig.node) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kCostOffset), 0) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kOrigNetOffset), c.orig.net) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kDestNetOffset), c.dest.net) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kDestZoneOffset), c.dest.zone) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kOrigZoneOffset), c.orig.zone) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kDestPointOffset), c.dest.point) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kOrigPointOffset), c.orig.point) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kReplyToOffset), 0) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kAttributeOffset), c.attribute) << c.name;
    EXPECT_EQ(support::GetLe16(file, netmail::kNextReplyOffset), 0) << c.name;
    const std::string text = file.substr(netmail::kMsgHeaderSize);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(text.back(), '\r') << c.name;
    // The text runs to the end of the file, with no terminating NUL after the last carriage
    // return.
    EXPECT_EQ(text.find('\0'), std::string::npos) << c.name;
  }
}

// TZUTC comes from the environment and gets its own line between PID and FLAGS, while the zone in
// the routing line comes from the settings; neither replaces the other. A variable that is set but
// empty counts as unset.
TEST_F(ComposerTest, TimeZoneLineAndRoutingZone) {
  const struct {
    const char* name;
    const char* variable;  // nullptr: unset
    const char* timeZone;
    std::string zoneLine;
    std::string route;
  } cases[] = {
      {"variable set", "+0100", "CET", "\x01TZUTC: +0100\r", RouteLine("2:2/1", "CET")},
      {"variable empty", "", "CET", "", RouteLine("2:2/1", "CET")},
      {"variable unset", nullptr, "CET", "", RouteLine("2:2/1", "CET")},
      {"empty timeZone", nullptr, "", "", RouteLine("2:2/1", "")},
  };
  // Each case gets its own number and so its own file, which is why nothing has to be removed
  // between cases. The serial changes along with it.
  uint16_t number = 1;
  for (const auto& c : cases) {
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    support::settings.netmailDir = "C:\\NETMAIL\\";
    support::settings.timeZone = c.timeZone;
    if (c.variable != nullptr) {
      setenv("TZUTC", c.variable, 1);
    } else {
      unsetenv("TZUTC");
    }
    ASSERT_EQ(netmail::ComposeMessage(number, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""),
              number)
        << c.name;
    EXPECT_EQ(tree_.ReadFile("netmail/" + std::to_string(number) + ".msg")
                  .substr(netmail::kMsgHeaderSize),
              "\x01INTL 2:2/3 2:2/1\r\x01MSGID: 2:2/1 " + Serial(number) + "\r" + Pid() +
                  c.zoneLine +
                  "\x01"
                  "FLAGS  FIL KFS PVT K/S\r" +
                  c.route)
        << c.name;
    ++number;
  }
}

// Mail software reads the header date's month in English; the routing line
// speaks the language of the language file.
TEST_F(ComposerTest, HeaderDateKeepsEnglishMonthsInAnyLanguage) {
  std::filesystem::copy_file(std::string(NETATTACH_BINARY_DIR) + "/lang/german/TQSTR.DAT",
                             tree_.Host("TQSTR.DAT"),
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(support::LoadStringIndex("TQSTR.DAT"));
  // Guards the test itself: if the loaded language shortened December to "Dec" as well, the header
  // check below could not tell the two sources of month names apart.
  ASSERT_NE(Month(), "Dec");
  ASSERT_EQ(netmail::ComposeMessage(3, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""), 3);
  const std::string file = tree_.ReadFile("netmail/3.msg");
  EXPECT_EQ(file.substr(144, 20), ZeroFilled("05 Dec 26  09:03:07", 20));
  // RouteLine asks for the month after the German file was loaded, so it expects the translated
  // abbreviation here.
  EXPECT_NE(file.find(RouteLine("2:2/1", "CET")), std::string::npos);
}

// Each message takes the date texts of its own moment: a change in any one
// field of the clock since the message before shows in the header date and
// the routing line.
TEST_F(ComposerTest, DateTextsFollowTheClockFromMessageToMessage) {
  // Every row differs from the one before in exactly one field, and the changes pile up: second,
  // minute, hour, day, month, year. A date text reused after comparing only some of the fields
  // would fail at the row that changes a field left out.
  const struct {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    const char* header;
    const char* route;  // the routing line from the month on
  } cases[] = {
      {2026, 12, 5, 9, 3, 7, "05 Dec 26  09:03:07", " 05, 2026 at 09:03:07"},
      {2026, 12, 5, 9, 3, 8, "05 Dec 26  09:03:08", " 05, 2026 at 09:03:08"},
      {2026, 12, 5, 9, 4, 8, "05 Dec 26  09:04:08", " 05, 2026 at 09:04:08"},
      {2026, 12, 5, 10, 4, 8, "05 Dec 26  10:04:08", " 05, 2026 at 10:04:08"},
      {2026, 12, 6, 10, 4, 8, "06 Dec 26  10:04:08", " 06, 2026 at 10:04:08"},
      {2026, 11, 6, 10, 4, 8, "06 Nov 26  10:04:08", " 06, 2026 at 10:04:08"},
      {2027, 11, 6, 10, 4, 8, "06 Nov 27  10:04:08", " 06, 2027 at 10:04:08"},
  };
  uint16_t number = 1;
  // Unlike the other loops, this one does not reset the state between messages; a reset could
  // clear a stale text and hide the very mistake looked for.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    platform::UseVirtualClock(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_EQ(netmail::ComposeMessage(number, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""),
              number);
    const std::string file = tree_.ReadFile("netmail/" + std::to_string(number) + ".msg");
    EXPECT_EQ(file.substr(144, 20), ZeroFilled(c.header, 20));
    EXPECT_NE(file.find("\x01Via NetAttach-FA 1.00 2:2/1, " +
                        support::MonthName(c.month).substr(0, 3) + c.route + " CET\r"),
              std::string::npos);
    ++number;
  }
}

TEST_F(ComposerTest, SubjectKeepsTheFirst71CharactersOfThePath) {
  // Builds 72 characters, one more than the field can hold beside its NUL. The letters run through
  // the alphabet, so a shifted copy would show too: the last one kept, at index 70, is S and the
  // one dropped, at index 71, is T.
  std::string path = "C:\\";
  while (path.size() < 72) path += static_cast<char>('A' + path.size() % 26);
  ASSERT_EQ(netmail::ComposeMessage(5, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", path, ""), 5);
  const std::string file = tree_.ReadFile("netmail/5.msg");
  EXPECT_EQ(file.substr(72, 72), path.substr(0, 71) + '\0');
}

TEST_F(ComposerTest, TakenNumbersAreNeverOverwritten) {
  tree_.WriteFile("netmail/17.msg", "somebody else's message");
  // A directory takes the number just as a file does, and the upper-case extension must count as
  // well. Starting at 17, the composer therefore passes over both and ends at 19.
  tree_.MakeDir("netmail/18.MSG");
  ASSERT_EQ(netmail::ComposeMessage(17, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""), 19);
  EXPECT_EQ(tree_.ReadFile("netmail/17.msg"), "somebody else's message");
  const std::string file = tree_.ReadFile("netmail/19.msg");
  ASSERT_GT(file.size(), netmail::kMsgHeaderSize);
  // The serial carries the number finally used, 19 or hex 0013, not the 17 that was asked for.
  EXPECT_NE(file.find("\x01MSGID: 2:2/1 " + Serial(0x0013) + "\r"), std::string::npos);
}

// A long domain makes the identifier and routing lines longer than a short
// text holds: each is cut before its carriage return, and a number passed
// over changes only the part of the serial that the cut identifier kept.
TEST_F(ComposerTest, LongLinesAreCutBeforeTheirCarriageReturn) {
  // 254 characters of a line, then its carriage return.
  const auto line = [](const std::string& content) { return content.substr(0, 254) + "\r"; };
  // The identifier line has 13 characters before the domain. With 236 more and a blank that makes
  // 250, so just the four digits 0012 of the serial fit within 254. With 245 the line is already
  // at 258, so the domain loses its last four characters and no serial is left. The routing line
  // has 28 characters before the domain and is cut inside it in both cases.
  const struct {
    const char* name;
    size_t domainLength;
  } cases[] = {
      {"serial cut after four digits", 236},  // 250 characters before the serial
      {"serial cut off", 245},                // the domain itself is cut
  };
  for (const auto& c : cases) {
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    support::settings.netmailDir = "C:\\NETMAIL\\";
    support::settings.timeZone = "CET";
    // Left over from the case before; if it stayed, the composer would go on to 19.
    std::filesystem::remove(tree_.Host("netmail/18.msg"));
    tree_.WriteFile("netmail/17.msg", "taken");
    // The length in the table includes the @ sign.
    const std::string domain = "@" + std::string(c.domainLength - 1, 'd');
    ASSERT_EQ(netmail::ComposeMessage(17, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, domain, kPath, ""),
              18)
        << c.name;
    EXPECT_EQ(tree_.ReadFile("netmail/18.msg").substr(netmail::kMsgHeaderSize),
              "\x01INTL 2:2/3 2:2/1\r" + line("\x01MSGID: 2:2/1" + domain + " " + Serial(0x0012)) +
                  Pid() + "\x01" "FLAGS  FIL KFS PVT K/S\r" +
                  line(RouteLine("2:2/1" + domain, "CET")))  // its own CR lies past the cut
        << c.name;
  }
}

TEST_F(ComposerTest, NoNumberLeftWritesNothingAndSaysSo) {
  UseLog();
  // The highest 16-bit number is taken, so the search has nowhere to go. It must return 0 rather
  // than wrap round and use 0.msg or 1.msg.
  tree_.WriteFile("netmail/65535.msg", "last");
  EXPECT_EQ(netmail::ComposeMessage(65535, Crash(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""), 0);
  // 65535 + 1 as the send job counts it.
  EXPECT_EQ(netmail::ComposeMessage(0, Crash(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""), 0);
  EXPECT_EQ(tree_.ReadFile("netmail/65535.msg"), "last");
  EXPECT_FALSE(tree_.Exists("netmail/0.msg"));
  EXPECT_FALSE(tree_.Exists("netmail/1.msg"));
  const std::string line =
      std::string("! ") + kLogTime + "  " + support::LanguageString(support::kLangNoFreeNumber);
  // Two failed calls, two identical lines, and nothing that reports a written message.
  EXPECT_EQ(LogEvents(), (std::vector<std::string>{line, line}));
}

TEST_F(ComposerTest, ReportsOnScreenAndInTheLog) {
  UseLog();
  // Only the origin has a point, yet the log gives both addresses one, 2:2/3.0 and 2:2/1.4, each
  // followed by the domain.
  ASSERT_EQ(netmail::ComposeMessage(3, Hold(), {2, 2, 3, 0}, {2, 2, 1, 4}, "@fidonet", kPath, ""),
            3);
  const std::string attached =
      support::LanguageString(support::kLangFileAttached) + " \"" + kPath + "\"";
  const std::string prefix = std::string("* ") + kLogTime + "  " + netmail::LogBranchPrefix;
  EXPECT_EQ(LogEvents(),
            (std::vector<std::string>{
                std::string("+ ") + kLogTime + "  " +
                    support::LanguageString(support::kLangMessageWritten) + " 2:2/3.0@fidonet " +
                    support::LanguageString(support::kLangFrom) + " 2:2/1.4@fidonet",
                prefix + attached,
                prefix + support::LanguageString(support::kLangFlavour) + " \"Hold\"",
            }));
  // The screen is held as cells, so the row is turned back into text first. The check looks for
  // the message anywhere in it and does not depend on the column.
  std::string windowLine;
  for (const auto& cell : platform::Screen().cells[12]) windowLine += static_cast<char>(cell.ch);
  EXPECT_NE(windowLine.find(attached), std::string::npos) << windowLine;
}

// With all flags on, the attribute is 401 + 2 + 512 = 915. Normal adds no FLAGS word, but it does
// get a log line, which comes last.
TEST_F(ComposerTest, EveryFlavourFlagInItsOrder) {
  UseLog();
  netmail::Flavour all;
  all.crash = all.hold = all.normal = all.direct = all.immediate = true;
  ASSERT_EQ(netmail::ComposeMessage(4, all, {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""), 4);
  const std::string file = tree_.ReadFile("netmail/4.msg");
  EXPECT_EQ(support::GetLe16(file, netmail::kAttributeOffset), 401 + 2 + 512);
  EXPECT_NE(file.find("\x01" "FLAGS  FIL KFS PVT K/S CRA HLD DIR IMM\r"), std::string::npos);
  std::vector<std::string> events = LogEvents();
  // One line for the message, one for the attached file and five for the flavours. The ASSERT
  // keeps the indexes 2 to 6 below within the list.
  ASSERT_EQ(events.size(), 7u);
  const char* words[] = {"Crash", "Hold", "Direct", "Immediate", "Normal"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(events[2 + i], std::string("* ") + kLogTime + "  " + netmail::LogBranchPrefix +
                                 support::LanguageString(support::kLangFlavour) + " \"" + words[i] +
                                 "\"");
  }
}

// A template fixture: directives, a body line with every macro, a "$" line.
constexpr char kMacroLine[] =
    "%FROM%|%TO%|%FRFIRST%|%TOFIRST%|%TOAKA%|%FRAKA%|%FILE%|%DAYNAME%|%MONTH%|%DAYNUM%|"
    "%YEAR%|%HOUR%|%MIN%|%SEC%";

// These lines are expected only when a template was used, even one that holds nothing but
// directives; without a template the routing line ends the text.
std::string Closing() {
  return "\r\r" + support::LanguageString(support::kLangClosing) + "\r\r--- NetAttach-FA 1.00\r";
}

TEST_F(ComposerTest, TemplateNamesBodyAndClosingLines) {
  const std::string from32(32, 'f');
  const std::string to35 = "Sysop " + std::string(29, 't');
  // The header's From field gets the tag @NA, but the %FROM% macro gives the bare name. Lines that
  // begin with $ never reach the body, and CR LF becomes a single CR. A name containing % is
  // refused: the header falls back to its default, without the tag, while the macro expands to
  // nothing, hence "[][]".
  const struct {
    const char* name;
    std::string templateText;
    std::string from, to;  // header fields
    std::string body;      // between the routing line and the closing lines
  } cases[] = {
      {"names and every macro",
       "$FROM$=File Robot\r\n$TO$=Peter Miller\r\n$ignored\r\n" + std::string(kMacroLine) +
           "\r\nabc\r\n",
       "File Robot@NA", "Peter Miller",
       "File Robot|Peter Miller|File|Peter|2:2/3.3|2:2/1.0|README.TXT|" +
           support::WeekdayName(6).substr(0, 3) + "|" + Month() + "|05|2026|09|03|07\rabc\r"},
      {"35-character names fill their fields", "$FROM$=" + from32 + "\r\n$TO$=" + to35 + "\r\n",
       from32 + "@NA", to35, ""},
      {"names with % are dropped", "$FROM$=100% Robot\r\n$TO$=%TO%\r\n[%FROM%][%TO%]\r\n",
       "NetAttach-FA", DefaultTo(), "[][]\r"},
  };
  for (const auto& c : cases) {
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    support::settings.netmailDir = "C:\\NETMAIL\\";
    support::settings.timeZone = "CET";
    tree_.WriteFile("tpl/t.tpl", c.templateText);
    std::filesystem::remove(tree_.Host("netmail/8.msg"));
    ASSERT_EQ(netmail::ComposeMessage(8, Crash(), {2, 2, 3, 3}, {2, 2, 1, 0}, "", kPath,
                                      "C:\\TPL\\T.TPL"),
              8)
        << c.name;
    const std::string file = tree_.ReadFile("netmail/8.msg");
    ASSERT_GT(file.size(), netmail::kMsgHeaderSize) << c.name;
    EXPECT_EQ(file.substr(0, 36), ZeroFilled(c.from, 36)) << c.name;
    EXPECT_EQ(file.substr(36, 36), ZeroFilled(c.to, 36)) << c.name;
    EXPECT_EQ(file.substr(netmail::kMsgHeaderSize),
              "\x01TOPT 3\r\x01INTL 2:2/3.3 2:2/1.0\r\x01MSGID: 2:2/1.0 " + Serial(0x0008) +
                  "\r" + Pid() + "\x01" "FLAGS  FIL KFS PVT K/S CRA\r" +
                  RouteLine("2:2/1.0", "CET") + c.body + Closing())
        << c.name;
  }
}

// A From value of 33 characters would lose the tag's last character in the
// 35-character field, and the next run's scan would not know the message as
// its own: the file would be attached again on every run.
TEST_F(ComposerTest, LongestFromValueStillMarksTheMessageAsOwnPending) {
  tree_.WriteFile("files/readme.txt", "x");
  // With the tag, 33 characters make 36, one too many for the field, so the composer has to
  // shorten the name to 32 and not the tag.
  tree_.WriteFile("tpl/t.tpl", "$FROM$=" + std::string(33, 'f') + "\r\n");
  ASSERT_EQ(
      netmail::ComposeMessage(4, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, "C:\\TPL\\T.TPL"),
      4);

  // The three resets stand in for a new run of the program, so what the scan finds must come from
  // the message file on disk and not from memory.
  support::ResetState();

  mailer::ResetState();

  netmail::ResetState();
  support::settings.netmailDir = "C:\\NETMAIL\\";
  netmail::ScanNetmailFolder();
  EXPECT_EQ(PendingTexts(), std::vector<std::string>{kPath});
}

TEST_F(ComposerTest, NoTemplateWhenTheArgumentNamesNothing) {
  tree_.MakeDir("tpl");
  // No argument, a template that does not exist, and an @ name whose file does not exist: all
  // three give a message without a template instead of an error.
  const char* arguments[] = {"", "C:\\TPL\\MISSING.TPL", "@C:\\TPL\\MISSING.LST"};
  uint16_t number = 1;
  for (const char* argument : arguments) {
    ASSERT_EQ(
        netmail::ComposeMessage(number, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, argument),
        number)
        << argument;
    const std::string file = tree_.ReadFile("netmail/" + std::to_string(number) + ".msg");
    EXPECT_EQ(file.substr(36, 36), ZeroFilled(DefaultTo(), 36)) << argument;
    const std::string route = RouteLine("2:2/1", "CET");
    // Keeps the subtraction below from wrapping round when the file is shorter than the line.
    ASSERT_GE(file.size(), route.size()) << argument;
    EXPECT_EQ(file.substr(file.size() - route.size()), route) << argument;
    ++number;
  }
}

TEST_F(ComposerTest, ClosingLinesFitAfterABodyAtTheLimit) {
  // About 40 KB of body lines: far more than the text holds.
  std::string body;
  // 200 lines of 202 bytes each, 40,400 bytes in all. The letter changes from line to line.
  for (int i = 0; i < 200; ++i) body += std::string(200, static_cast<char>('a' + i % 26)) + "\r\n";
  tree_.WriteFile("tpl/big.tpl", body);
  ASSERT_EQ(netmail::ComposeMessage(2, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath,
                           "C:\\TPL\\BIG.TPL"),
            2);
  const std::string file = tree_.ReadFile("netmail/2.msg");
  // The body has to give way, not the closing lines: they must stand complete at the end while the
  // whole text stays within its capacity.
  EXPECT_LE(file.size(), netmail::kMsgHeaderSize + netmail::MessageTextCapacity);
  const std::string closing = Closing();
  ASSERT_GT(file.size(), netmail::kMsgHeaderSize + closing.size());
  EXPECT_EQ(file.substr(file.size() - closing.size()), closing);
  // The body ends with whole lines.
  EXPECT_EQ(file[file.size() - closing.size() - 1], '\r');
}

using ComposerDeathTest = ComposerTest;

TEST_F(ComposerDeathTest, FailedWriteLeavesNoMessageAndLogsWhatItWithdrew) {
  // In the fast style the child is forked right at the statement, so it starts with this test's
  // tree and open log. The files it changes stay for the parent to inspect, but the fault it arms
  // vanishes with it, so the parent can compose normally afterwards.
  GTEST_FLAG_SET(death_test_style, "fast");
  UseLog();
  // Each way of writing the file, the disk full under it: the temporary
  // name is written before a lack of links or renames shows, so the write
  // in place is the second write there.
  struct Case {
    const char* name;
    // Bits of the steps the file system is to do without. Each row takes away more of them, which
    // forces the composer down to the next way of writing the file.
    unsigned lacked;
    long writesBeforeFault;
  };
  const Case cases[] = {
      {"unnamed file", 0, 0},
      {"temporary name", platform::kLackUnnamedFile, 0},
      {"in place", platform::kLackUnnamedFile | platform::kLackHardLinks |
                       platform::kLackNoReplaceRename, 1},
  };
  const std::string withdrawn = std::string("! ") + kLogTime + "  " +
                                support::LanguageString(support::kLangMessageWithdrawn) +
                                " Runtime error 101: disk write error \"C:\\NETMAIL\\6.MSG\"";
  const std::string stopped = std::string("! ") + kLogTime + "  " +
                              support::LanguageString(support::kLangFatalStop) +
                              " Runtime error 101: disk write error; write: No space left on "
                              "device (ENOSPC) \"C:\\NETMAIL\\6.MSG\" " +
                              tree_.Host("netmail/6.msg");
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          platform::PlannedIoFault().lackedSteps = c.lacked;
          platform::PlannedIoFault().armed = true;
          platform::PlannedIoFault().newFilesOnly = true;
          platform::PlannedIoFault().writesBeforeFault = c.writesBeforeFault;
          netmail::ComposeMessage(6, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, "");
        },
        ::testing::ExitedWithCode(101), "Runtime error 101: disk write error")
        << c.name;
    // An empty folder shows that neither a partial message nor a temporary file was left behind.
    EXPECT_TRUE(std::filesystem::is_empty(tree_.Host("netmail"))) << c.name;
    // The withdrawn message is named, then what stopped the run, and no
    // "Sending file" line stands for it.
    EXPECT_EQ(LogEvents(), (std::vector<std::string>{withdrawn, stopped})) << c.name;
    // Each case expects exactly its own two lines, so those of the case before must go.
    std::filesystem::remove(tree_.Host("netattch.log"));
  }
  // The same message without the fault is written whole.
  ASSERT_EQ(netmail::ComposeMessage(6, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, ""), 6);
  EXPECT_GT(tree_.ReadFile("netmail/6.msg").size(), netmail::kMsgHeaderSize);
}

TEST_F(ComposerDeathTest, DiskFullForTheLogTooStopsOnce) {
  GTEST_FLAG_SET(death_test_style, "fast");
  UseLog();
  // The one report on standard error shows that the failed log line did not
  // enter the fatal stop again; it names the message, not the log.
  const std::string report =
      "Runtime error 101: disk write error; write: No space left on device (ENOSPC) "
      "\"C:\\NETMAIL\\6.MSG\" " + tree_.Host("netmail/6.msg") + "\n";
  EXPECT_EXIT(
      {
        platform::PlannedIoFault().armed = true;
        platform::PlannedIoFault().writesBeforeFault = 0;
        netmail::ComposeMessage(6, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, "");
      },
      ::testing::ExitedWithCode(101), ::testing::Eq(report));
  EXPECT_TRUE(std::filesystem::is_empty(tree_.Host("netmail")));
}

// Once the message is written, a failure to report it still ends the run with 101 but must not
// withdraw the message.
TEST_F(ComposerDeathTest, AReportThatFailsLeavesTheMessageWhole) {
  GTEST_FLAG_SET(death_test_style, "fast");
  UseLog();
  // The message's write succeeds, the first log line meets the full disk.
  EXPECT_EXIT(
      {
        platform::PlannedIoFault().armed = true;
        platform::PlannedIoFault().writesBeforeFault = 1;
        netmail::ComposeMessage(6, Normal(), {2, 2, 3, 0}, {2, 2, 1, 0}, "", kPath, "");
      },
      ::testing::ExitedWithCode(101), "Runtime error 101");
  const std::string file = tree_.ReadFile("netmail/6.msg");
  ASSERT_GT(file.size(), netmail::kMsgHeaderSize);
  // sizeof counts the closing NUL, so this compares 20 bytes: the 19 characters of the path and
  // the NUL after them.
  EXPECT_EQ(file.substr(72, sizeof kPath), std::string(kPath) + '\0');
  EXPECT_EQ(file.back(), '\r');
}

}  // namespace
