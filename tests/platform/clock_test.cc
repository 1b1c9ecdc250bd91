/*
 * Checks DOS-style dates and times on a virtual clock, which starts at a given instant and moves
 * on by the milliseconds passed to Delay, and on the host clock. Weekdays count from 0 for Sunday.
 * The chosen clock outlives a test, so the fixture puts the host clock back afterwards.
 */
#include "platform/clock.h"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/delay.h"

namespace {

using namespace std::chrono;

class Clock : public ::testing::Test {
 protected:
  void TearDown() override { platform::UseHostClock(); }
};

TEST_F(Clock, VirtualClockMovesOnlyWithDelays) {
  platform::UseVirtualClock(2024, 2, 28, 23, 59, 59);
  platform::DosDate date = platform::GetDate();
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 28);
  EXPECT_EQ(date.weekday, 3) << "a Wednesday";
  platform::DosTime time = platform::GetTime();
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 59);
  EXPECT_EQ(time.hundredths, 0);

  // Compared as a difference, because earlier delays in the same process may already be in the
  // count.
  uint64_t delayedBefore = platform::DelayedMilliseconds();
  // From 23:59:59.00, 1250 ms lead to 00:00:00.25 on the next day, hence 25 hundredths.
  platform::Delay(1250);
  EXPECT_EQ(platform::DelayedMilliseconds() - delayedBefore, 1250u);
  date = platform::GetDate();
  time = platform::GetTime();
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 29) << "2024 is a leap year";
  EXPECT_EQ(date.weekday, 4);
  EXPECT_EQ(time.hour, 0);
  EXPECT_EQ(time.minute, 0);
  EXPECT_EQ(time.second, 0);
  EXPECT_EQ(time.hundredths, 25);
}

TEST_F(Clock, VirtualYearEnd) {
  platform::UseVirtualClock(1999, 12, 31, 23, 59, 59);
  platform::Delay(1000);
  platform::DosDate date = platform::GetDate();
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.weekday, 6) << "a Saturday";
}

TEST_F(Clock, HostDateHasItsWeekday) {
  platform::DosDate date = platform::GetDate();
  year_month_day ymd{year{date.year}, month{date.month}, day{date.day}};
  ASSERT_TRUE(ymd.ok());
  EXPECT_EQ(weekday{sys_days{ymd}}.c_encoding(), date.weekday);
  platform::DosTime time = platform::GetTime();
  EXPECT_LE(time.hour, 23);
  EXPECT_LE(time.second, 59);
  EXPECT_LE(time.hundredths, 99);
}

}  // namespace
