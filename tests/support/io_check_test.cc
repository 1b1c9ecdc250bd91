#include "support/io_check.h"

#include <gtest/gtest.h>

namespace {

TEST(IoCheckDeathTest, FailureEndsTheRunWithItsCode) {
  CheckIo(true, 101);
  EXPECT_EXIT(CheckIo(false, 101), ::testing::ExitedWithCode(101), "");
}

}  // namespace
