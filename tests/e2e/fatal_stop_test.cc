// A full disk while a message is being written, with the semaphores raised:
// the run stops with disk write error 101 and leaves neither a broken
// message nor a semaphore for the mailer, and the log tells what was
// withdrawn and, in its last line, what stopped the run; the console report
// names the failed file. A message reported in the log is one that is in
// place. The fault is planned through the host layer, so the run happens in
// a forked copy of the test (a death test).
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "mailer/semaphores.h"
#include "netmail/composer.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/log_lines.h"
#include "support_files/test_tree.h"

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::set<std::string> Entries(const TempTree& tree, const std::string& relative) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree.Host(relative))) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(FatalStopDeathTest, DiskFullDuringAMessageLeavesNoBrokenMessageAndNoSemaphore) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    long writesBeforeFault;  // writes that still succeed
    bool newFilesOnly;       // only the message's write meets the full disk
    bool messageKept;        // the message was whole before the stop
    bool withdrawnLogged;    // the log names the withdrawn message
    bool stopLogged;         // the log's last line tells what stopped the run
    const char* failedFile;  // the file the console report names, and its host name
    const char* failedHost;
  };
  const Case cases[] = {
      {"message write fails, the log still writable", 0, true, false, true, true,
       "C:\\NETMAIL\\1.MSG", "netmail/1.msg"},
      {"message write fails, the log full too", 0, false, false, false, false,
       "C:\\NETMAIL\\1.MSG", "netmail/1.msg"},
      {"log line fails after the message is in place: no line for the log itself", 1, false,
       true, false, false, "C:\\RUN.LOG", "run.log"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.UseLanguageFile();
    run::ResetRunState();
    tree.MakeDir("sema");
    tree.MakeDir("netmail");
    tree.WriteFile("out/A.TXT", "payload");
    support::settings.mailerKind = support::MailerKind::FrontDoor;
    support::settings.createSemaphores = true;
    support::settings.semaphoreDir = "C:\\SEMA\\";
    support::settings.netmailDir = "C:\\NETMAIL\\";
    support::settings.logEnabled = true;
    support::settings.logFile = "C:\\RUN.LOG";
    support::OpenLog(support::settings.logFile);
    ASSERT_FALSE(mailer::WaitForMailer()) << c.name;
    mailer::RaiseSemaphores();
    ASSERT_EQ(Entries(tree, "sema"), (std::set<std::string>{"fdscan.0", "fdnoscan.now"}))
        << c.name;
    const std::string logBefore = tree.ReadFile("run.log");

    netmail::Flavour flavour;
    flavour.crash = true;
    const support::FidoAddress dest{2, 2, 3, 0};
    const support::FidoAddress orig{2, 2, 1, 0};
    const std::string report =
        std::string(
            "Runtime error 101: disk write error; write: No space left on device (ENOSPC) \"") +
        c.failedFile + "\" " + tree.Host(c.failedHost);
    EXPECT_EXIT(
        {
          platform::PlannedIoFault().armed = true;
          platform::PlannedIoFault().newFilesOnly = c.newFilesOnly;
          platform::PlannedIoFault().writesBeforeFault = c.writesBeforeFault;
          netmail::ComposeMessage(1, flavour, dest, orig, "@fidonet", "C:\\OUT\\A.TXT", "");
        },
        ::testing::ExitedWithCode(platform::kDosDiskWriteError),
        "^" + Literally(report) + "\n$")
        << c.name;

    if (c.messageKept) {
      EXPECT_EQ(Entries(tree, "netmail"), std::set<std::string>{"1.msg"}) << c.name;
      const std::string message = tree.ReadFile("netmail/1.msg");
      EXPECT_EQ(message.substr(72, 13), std::string("C:\\OUT\\A.TXT") + '\0') << c.name;
      EXPECT_EQ(message.back(), '\r') << c.name;
    } else {
      EXPECT_TRUE(Entries(tree, "netmail").empty()) << c.name << ": a broken message is left";
    }
    EXPECT_TRUE(Entries(tree, "sema").empty()) << c.name << ": a semaphore is left";
    EXPECT_TRUE(tree.Exists("out/A.TXT")) << c.name;
    const std::string logAdded = tree.ReadFile("run.log").substr(logBefore.size());
    EXPECT_EQ(logAdded.find(support::LanguageString(support::kLangFileAttached)), std::string::npos)
        << c.name << ": " << logAdded;
    EXPECT_EQ(logAdded.find(support::LanguageString(support::kLangMessageWithdrawn) +
                            " Runtime error 101: disk write error \"C:\\NETMAIL\\1.MSG\"") !=
                  std::string::npos,
              c.withdrawnLogged)
        << c.name << ": " << logAdded;
    // One attempt at one line, the last of the log: the stop's lead text,
    // the error, the operation and its host reason, the DOS and host paths.
    const std::string stopLine = support::LanguageString(support::kLangFatalStop) +
                                 " Runtime error 101: disk write error; write: No space left on "
                                 "device (ENOSPC) \"C:\\NETMAIL\\1.MSG\" " +
                                 tree.Host("netmail/1.msg") + "\r\n";
    const size_t lastLine = logAdded.rfind("\r\n", logAdded.size() - 3);
    const std::string last = logAdded.substr(lastLine == std::string::npos ? 0 : lastLine + 2);
    EXPECT_EQ(last.size() > 12 && last.compare(0, 2, "! ") == 0 &&
                  last.compare(12, std::string::npos, stopLine) == 0,
              c.stopLogged)
        << c.name << ": " << logAdded;
    EXPECT_LE(Count(logAdded, support::LanguageString(support::kLangFatalStop)), 1u) << c.name;
  }
}

}  // namespace
