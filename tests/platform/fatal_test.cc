#include "platform/fatal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/semaphore_files.h"
#include "support_files/test_tree.h"

namespace {

// Creates DOS file `path` as the program would.
void CreateDos(std::string_view path) {
  platform::FileHandle handle = -1;
  int error = 0;
  ASSERT_TRUE(platform::DosCreate(path, &handle, &error)) << error;
  ASSERT_TRUE(platform::DosClose(handle, &error));
}

// Marks the semaphore `path` for the fatal stop as the file it is now, as
// the program marks one it has just made.
void MarkAsMade(std::string_view path) {
  platform::SemaphoreFileLook look;
  int error = 0;
  ASSERT_TRUE(platform::LookAtSemaphoreFile(path, &look, &error)) << error;
  platform::MarkRaisedSemaphore(path, look.key, look.content);
}

class Fatal : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("NetMail");
    tree.MakeDir("Sem");
    CreateDos("C:\\NETMAIL\\5.MSG");
    CreateDos("C:\\NETMAIL\\4.MSG");
    CreateDos("C:\\SEM\\FDNOSCAN.NOW");
    CreateDos("C:\\SEM\\RESCAN.NOW");
  }
  void TearDown() override {
    platform::ClearUnfinishedFile();
    platform::ClearRaisedSemaphores();
  }
  TempTree tree;
};

TEST_F(Fatal, RunTimeErrorRemovesTheUnfinishedMessageAndRaisedSemaphores) {
  EXPECT_EXIT(
      {
        platform::MarkUnfinishedFile("C:\\NETMAIL\\5.MSG");
        MarkAsMade("C:\\SEM\\FDNOSCAN.NOW");
        platform::RunTimeError(101);
      },
      ::testing::ExitedWithCode(101), "Runtime error 101: disk write error");
  EXPECT_FALSE(tree.Exists("NetMail/5.msg"));
  EXPECT_FALSE(tree.Exists("Sem/fdnoscan.now"));
  EXPECT_TRUE(tree.Exists("NetMail/4.msg"));
  EXPECT_TRUE(tree.Exists("Sem/rescan.now"));
}

TEST_F(Fatal, ClearedMarksAreLeftAlone) {
  EXPECT_EXIT(
      {
        platform::MarkUnfinishedFile("C:\\NETMAIL\\5.MSG");
        platform::ClearUnfinishedFile();
        MarkAsMade("C:\\SEM\\FDNOSCAN.NOW");
        platform::ClearRaisedSemaphores();
        platform::RunTimeError(5);
      },
      ::testing::ExitedWithCode(5), "Runtime error 5: file access denied");
  EXPECT_TRUE(tree.Exists("NetMail/5.msg"));
  EXPECT_TRUE(tree.Exists("Sem/fdnoscan.now"));
}

TEST_F(Fatal, TerminatingSignalCleansUpLikeAFatalStop) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    CreateDos("C:\\NETMAIL\\5.MSG");
    CreateDos("C:\\SEM\\FDNOSCAN.NOW");
    EXPECT_EXIT(
        {
          platform::InstallSignalHandlers();
          platform::MarkUnfinishedFile("C:\\NETMAIL\\5.MSG");
          MarkAsMade("C:\\SEM\\FDNOSCAN.NOW");
          std::raise(signal);
        },
        ::testing::ExitedWithCode(128 + signal), "");
    EXPECT_FALSE(tree.Exists("NetMail/5.msg"));
    EXPECT_FALSE(tree.Exists("Sem/fdnoscan.now"));
    EXPECT_TRUE(tree.Exists("Sem/rescan.now"));
  }
}

// A stop signal while held waits for the release and then acts on the marks
// as they are at the release: the message finished and unmarked meanwhile
// stays, the semaphore still marked goes.
TEST_F(Fatal, HeldSignalActsAtTheReleaseOnTheMarksThen) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    std::remove(tree.Host("NetMail/6.msg").c_str());
    CreateDos("C:\\SEM\\FDNOSCAN.NOW");
    EXPECT_EXIT(
        {
          platform::InstallSignalHandlers();
          MarkAsMade("C:\\SEM\\FDNOSCAN.NOW");
          platform::HoldStopSignals();
          platform::MarkUnfinishedFile("C:\\NETMAIL\\5.MSG");
          std::raise(signal);
          std::raise(SIGTERM);
          // Still running: the run goes on up to the release.
          CreateDos("C:\\NETMAIL\\6.MSG");
          platform::ClearUnfinishedFile();
          platform::ReleaseStopSignals();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + signal), "");
    EXPECT_TRUE(tree.Exists("NetMail/5.msg"));
    EXPECT_TRUE(tree.Exists("NetMail/6.msg"));
    EXPECT_FALSE(tree.Exists("Sem/fdnoscan.now"));
  }
}

}  // namespace
