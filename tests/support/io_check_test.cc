#include "support/io_check.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/fatal.h"
#include "platform/files.h"
#include "support/language.h"
#include "support/string_numbers.h"

namespace {

TEST(IoCheckDeathTest, FailureEndsTheRunWithItsCode) {
  support::CheckIo(true, 101);
  EXPECT_EXIT(support::CheckIo(false, 101), ::testing::ExitedWithCode(101), "");
}

// The code an operation stores while it is an argument of the same call must
// be the one reported, whatever order the arguments are evaluated in.
TEST(IoCheckDeathTest, ReportsTheCodeTheFailedOperationStored) {
  int error = 0;
  EXPECT_EXIT(support::CheckIo(platform::DosSeek(-1, 0, &error), error),
              ::testing::ExitedWithCode(platform::kDosInvalidHandle), "");
}

// Memory that cannot be had is a fatal stop with DOS code 8, below every
// signal's code, and says so.
TEST(IoCheckDeathTest, MemoryStopEndsWithNotEnoughMemory) {
  EXPECT_EXIT(support::MemoryStop(), ::testing::ExitedWithCode(platform::kDosNotEnoughMemory),
              "^Runtime error 8: not enough memory; allocate memory: Cannot allocate memory "
              "\\(ENOMEM\\)\n$");
}

// The log line of a fatal stop: the error, the operation and its host
// reason, the DOS path and, last, the host path in code page 437 with each
// control character, C1 control and broken byte as "?", so that a host name
// never starts a line of its own in the log. A noted failure of another
// code is not the stop's cause.
TEST(IoCheck, FatalStopLineNamesTheFailureInAVisibleForm) {
  platform::FailedOperation& failed = platform::LastFailedOperation();
  failed.code = platform::kDosDiskReadError;
  failed.hostErrno = EIO;
  failed.operation = "read";
  failed.dosPath = "C:\\OUT\\A.TPL";
  failed.hostPath = "/srv/caf\xc3\xa9/x\nr2::0:0:::\xc2\x85\xff.tpl";
  const std::string lead = support::LanguageString(support::kLangFatalStop) + " ";
  EXPECT_EQ(support::FatalStopLogText(platform::kDosDiskReadError),
            lead + "Runtime error 100: disk read error; read: Input/output error (EIO) "
                   "\"C:\\OUT\\A.TPL\" /srv/caf\x82/x?r2::0:0:::??.tpl");
  EXPECT_EQ(support::FatalStopLogText(platform::kDosAccessDenied),
            lead + "Runtime error 5: file access denied");
  failed = platform::FailedOperation{};
}

}  // namespace
