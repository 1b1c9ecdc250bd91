/*
 * Checks calendar conversions against known numbers: days in 16 bits, seconds in 32 bits, and the
 * current time taken from a clock the test sets. The tables pass plain date fields, while the last
 * test goes through the platform clock, which has to be switched back afterwards.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(DayNumber1900Test, Table) {
  const struct {
    const char* name;
    uint16_t year, month, day;
    uint16_t number;
  } cases[] = {
      {"epoch of the second count", 1970, 1, 1, 25568},
      {"first day counted right", 1901, 1, 1, 366},
      {"after February of a leap year", 2000, 3, 1, 36585},
      {"leap day", 2024, 2, 29, 45350},
      {"last day before the wrap", 2079, 6, 5, 65535},
      {"wraps after it", 2079, 6, 6, 0},
      {"two-digit year counts after 1900", 95, 1, 1, 34699},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::DayNumber1900(c.year, c.month, c.day), c.number) << c.name;
  }
}

// Noon case: 946684800 seconds to midnight plus 45015 for 12:30:15 gives 946729815. One second
// before the epoch is -1, which is 0xFFFFFFFF unsigned.
TEST(SecondsSince1970Test, Table) {
  const struct {
    const char* name;
    uint16_t year, month, day, hour, minute, second;
    uint32_t seconds;
  } cases[] = {
      {"epoch", 1970, 1, 1, 0, 0, 0, 0},
      {"one day later", 1970, 1, 2, 0, 0, 0, 86400},
      {"time of day", 2000, 1, 1, 12, 30, 15, 946729815},
      {"before 1970 wraps", 1969, 12, 31, 23, 59, 59, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::SecondsSince1970(c.year, c.month, c.day, c.hour, c.minute, c.second),
              c.seconds)
        << c.name;
  }
}

TEST(SecondsSince1970Test, NowReadsTheLocalClock) {
  platform::UseVirtualClock(2024, 2, 29, 13, 14, 15);
  EXPECT_EQ(support::NowSecondsSince1970(), 1709212455u);
  // The virtual clock would otherwise stay in force for later tests.
  platform::UseHostClock();
}

}  // namespace
