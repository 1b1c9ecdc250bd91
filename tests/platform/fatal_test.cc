#include "platform/fatal.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/semaphore_files.h"
#include "support_files/log_lines.h"
#include "support_files/test_tree.h"

namespace {

using platform::FileHandle;

// Creates DOS file `path` as the program makes its messages and semaphores,
// unless it is there already.
void CreateDos(std::string_view path) {
  int error = 0;
  if (!platform::DosWriteNewFile(path, "", &error)) {
    ASSERT_EQ(error, platform::kDosFileExists);
  }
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
    platform::ClearRaisedSemaphores();
  }
  TempTree tree;
};

// Only the raised semaphores go: message files are complete or absent by
// themselves, so the stop leaves every one of them alone.
TEST_F(Fatal, RunTimeErrorRemovesRaisedSemaphoresOnly) {
  EXPECT_EXIT(
      {
        MarkAsMade("C:\\SEM\\FDNOSCAN.NOW");
        platform::RunTimeError(101);
      },
      ::testing::ExitedWithCode(101), "Runtime error 101: disk write error");
  EXPECT_TRUE(tree.Exists("NetMail/5.msg"));
  EXPECT_FALSE(tree.Exists("Sem/fdnoscan.now"));
  EXPECT_TRUE(tree.Exists("NetMail/4.msg"));
  EXPECT_TRUE(tree.Exists("Sem/rescan.now"));
}

TEST_F(Fatal, ClearedMarksAreLeftAlone) {
  EXPECT_EXIT(
      {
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
          MarkAsMade("C:\\SEM\\FDNOSCAN.NOW");
          std::raise(signal);
        },
        ::testing::ExitedWithCode(128 + signal), "");
    EXPECT_TRUE(tree.Exists("NetMail/5.msg"));
    EXPECT_FALSE(tree.Exists("Sem/fdnoscan.now"));
    EXPECT_TRUE(tree.Exists("Sem/rescan.now"));
  }
}

// A stop signal while held waits for the release: the run goes on up to it
// (the message written meanwhile stays), and the marked semaphore goes.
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
          std::raise(signal);
          std::raise(SIGTERM);
          // Still running: the run goes on up to the release. The message is
          // written on the host itself, since DosWriteNewFile holds and
          // releases the signals of its own.
          tree.WriteFile("NetMail/6.msg", "");
          platform::ReleaseStopSignals();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + signal), "");
    EXPECT_TRUE(tree.Exists("NetMail/5.msg"));
    EXPECT_TRUE(tree.Exists("NetMail/6.msg"));
    EXPECT_FALSE(tree.Exists("Sem/fdnoscan.now"));
  }
}

// The console report of a fatal stop names what failed: the operation, the
// host's reason, the DOS path and the host path, each control character of
// the host path shown as "?". A failure noted with another code than the
// stop's is not its cause and is not named.
TEST_F(Fatal, ReportNamesTheFailedOperationAndItsFile) {
  struct Case {
    const char* name;
    int stopCode;       // the code the stop is made with
    const char* named;  // what the report names after "Runtime error N: text"
  };
  const std::string host = tree.Host("NetMail/9.msg");
  const Case cases[] = {
      {"the open that failed",
       platform::kDosFileNotFound,
       "; open: No such file or directory (ENOENT) \"C:\\NETMAIL\\9.MSG\" "},
      {"a stop with another code", platform::kDosAccessDenied, nullptr},
  };
  for (const Case& c : cases) {
    FileHandle handle = -1;
    int error = 0;
    ASSERT_FALSE(platform::DosOpen("C:\\NETMAIL\\9.MSG", platform::kOpenRead, &handle, &error));
    ASSERT_EQ(error, platform::kDosFileNotFound);
    const std::string report = platform::RunTimeErrorText(c.stopCode);
    EXPECT_EXIT(platform::RunTimeError(c.stopCode), ::testing::ExitedWithCode(c.stopCode),
                c.named == nullptr ? "^" + Literally(report) + "\n$"
                                   : "^" + Literally(report + c.named + host) + "\n$")
        << c.name;
  }

  platform::FailedOperation& failed = platform::LastFailedOperation();
  failed.code = platform::kDosDiskWriteError;
  failed.hostErrno = EIO;
  failed.operation = "write";
  failed.dosPath = "C:\\NETMAIL\\1.MSG";
  failed.hostPath = "/srv/x\nr2::0:0:::\x1b[2J/1.msg";
  EXPECT_EXIT(platform::RunTimeError(platform::kDosDiskWriteError),
              ::testing::ExitedWithCode(platform::kDosDiskWriteError),
              "^" + Literally("Runtime error 101: disk write error; write: Input/output error (EIO) "
                              "\"C:\\NETMAIL\\1.MSG\" /srv/x?r2::0:0:::?[2J/1.msg") + "\n$");
}

// A full disk met by a block write is reported as a short count, and the
// caller's check stops the run: the write is still what the stop names.
TEST_F(Fatal, AShortWriteIsNotedAsTheWriteThatFailed) {
  FileHandle handle = -1;
  int error = 0;
  ASSERT_TRUE(platform::DosOpen("C:\\NETMAIL\\4.MSG", platform::kOpenReadWrite, &handle, &error));
  platform::LastFailedOperation() = platform::FailedOperation{};
  platform::PlannedIoFault().armed = true;
  platform::PlannedIoFault().writesBeforeFault = 0;
  uint32_t done = 1;
  EXPECT_TRUE(platform::DosWrite(handle, "abc", 3, &done, &error));
  platform::PlannedIoFault() = platform::PlannedFault{};
  EXPECT_EQ(done, 0u);
  const platform::FailedOperation& failed = platform::LastFailedOperation();
  EXPECT_EQ(failed.code, platform::kDosDiskWriteError);
  EXPECT_EQ(failed.hostErrno, ENOSPC);
  EXPECT_STREQ(failed.operation, "write");
  EXPECT_EQ(failed.dosPath, "C:\\NETMAIL\\4.MSG");
  EXPECT_EQ(failed.hostPath, tree.Host("NetMail/4.msg"));
  platform::DosClose(handle, &error);
}

// Every errno the host can give becomes an exit code below 128, which no
// shell mistakes for "killed by a signal", and each has a text of its own.
TEST(FatalCodes, EveryErrnoStopsWithACodeBelow128ThatHasItsText) {
  for (int err = 1; err < 134; ++err) {
    const int code = platform::DosErrorFromErrno(err);
    EXPECT_GT(code, 0) << err;
    EXPECT_LT(code, 128) << err;
    EXPECT_EQ(platform::RunTimeErrorText(code).find("input/output error"), std::string::npos)
        << err << ": " << platform::RunTimeErrorText(code);
  }
  EXPECT_EQ(platform::DosErrorFromErrno(ENOMEM), platform::kDosNotEnoughMemory);
  EXPECT_EQ(platform::DosErrorFromErrno(ESTALE), platform::kDosGeneralFailure);
}

// Ctrl-Z and the continue after it never make a file call fail: their
// handlers restart an interrupted call. A raw read of a pipe (no retry of
// its own) waits while SIGCONT comes again and again, and gets its byte.
TEST(FatalSignals, StopAndContinueRestartTheCallTheyInterrupt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::InstallSignalHandlers();
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(3);
        const pthread_t reader = pthread_self();
        std::thread signaller([&] {
          for (int i = 0; i < 50; ++i) {
            pthread_kill(reader, SIGCONT);
            usleep(2000);
          }
          const char byte = 'x';
          if (write(ends[1], &byte, 1) != 1) std::_Exit(4);
        });
        char byte = 0;
        const ssize_t n = read(ends[0], &byte, 1);
        const int err = errno;
        signaller.join();
        std::_Exit(n == 1 ? 0 : err == EINTR ? 1 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
