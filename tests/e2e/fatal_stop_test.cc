// A full disk while a message is being written, with the semaphores raised:
// the run stops with disk write error 101 and leaves neither the unfinished
// message nor a semaphore for the mailer. The fault is planned through the
// host layer, so the run happens in a forked copy of the test (a death test).
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mailer/semaphores.h"
#include "netmail/composer.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "support/activity_log.h"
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

TEST(FatalStopDeathTest, DiskFullDuringAMessageLeavesNoMessageAndNoSemaphore) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    bool withLog;              // the log's writes come first and meet the fault
    long writesBeforeFault;    // block writes that still succeed
  };
  const Case cases[] = {
      {"header write fails", false, 0},
      {"text write fails after the header", false, 1},
      {"log line fails while the message is open", true, 0},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.UseLanguageFile();
    ResetRunState();
    tree.MakeDir("sema");
    tree.MakeDir("netmail");
    tree.WriteFile("out/A.TXT", "payload");
    settings.mailerKind = MailerKind::FrontDoor;
    settings.createSemaphores = true;
    settings.semaphoreDir = "C:\\SEMA\\";
    settings.netmailDir = "C:\\NETMAIL\\";
    if (c.withLog) {
      settings.logEnabled = true;
      settings.logFile = "C:\\RUN.LOG";
      OpenLog(settings.logFile);
    }
    ASSERT_FALSE(WaitForMailer()) << c.name;
    RaiseSemaphores();
    ASSERT_EQ(Entries(tree, "sema"), (std::set<std::string>{"fdscan.0", "fdnoscan.now"}))
        << c.name;

    Flavour flavour;
    flavour.crash = true;
    const FidoAddress dest{2, 2, 3, 0};
    const FidoAddress orig{2, 2, 1, 0};
    EXPECT_EXIT(
        {
          platform::PlannedIoFault().armed = true;
          platform::PlannedIoFault().writesBeforeFault = c.writesBeforeFault;
          ComposeMessage(1, flavour, dest, orig, "@fidonet", "C:\\OUT\\A.TXT", "");
        },
        ::testing::ExitedWithCode(platform::kDosDiskWriteError), "")
        << c.name;

    EXPECT_TRUE(Entries(tree, "netmail").empty()) << c.name << ": the unfinished message is left";
    EXPECT_TRUE(Entries(tree, "sema").empty()) << c.name << ": a semaphore is left";
    EXPECT_TRUE(tree.Exists("out/A.TXT")) << c.name;
  }
}

}  // namespace
