// A full disk while a message is being written, with the semaphores raised:
// the run stops with disk write error 101 and leaves neither a broken
// message nor a semaphore for the mailer, and the log tells what was
// withdrawn; a message reported in the log is one that is in place. The fault is planned through
// the host layer, so the run happens in a forked copy of the test (a death test).
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mailer/semaphores.h"
#include "netmail/composer.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace fs = std::filesystem;

namespace {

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
  };
  const Case cases[] = {
      {"message write fails, the log still writable", 0, true, false, true},
      {"message write fails, the log full too", 0, false, false, false},
      {"log line fails after the message is in place", 1, false, true, false},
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
    EXPECT_EXIT(
        {
          platform::PlannedIoFault().armed = true;
          platform::PlannedIoFault().newFilesOnly = c.newFilesOnly;
          platform::PlannedIoFault().writesBeforeFault = c.writesBeforeFault;
          netmail::ComposeMessage(1, flavour, dest, orig, "@fidonet", "C:\\OUT\\A.TXT", "");
        },
        ::testing::ExitedWithCode(platform::kDosDiskWriteError), "")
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
  }
}

}  // namespace
