#include "support/io_check.h"

#include <gtest/gtest.h>

#include "platform/files.h"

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

}  // namespace
