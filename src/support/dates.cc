/*
 * Turns calendar fields into day and second counts, taking every fourth year as a leap year. The
 * day count from 1900 comes first; the seconds are its distance from 1970-01-01 times a day's
 * length, plus the time of day. No state is kept between calls.
 */
#include "support/dates.h"

#include "platform/clock.h"

namespace support {

namespace {

// Days before each month (index month - 1); the 13th entry closes the year.
constexpr uint16_t kCommonYearDays[13] = {0,   31,  59,  90,  120, 151, 181,
                                          212, 243, 273, 304, 334, 365};
constexpr uint16_t kLeapYearDays[13] = {0,   31,  60,  91,  121, 152, 182,
                                        213, 244, 274, 305, 335, 366};

// What DayNumber1900 gives for 1970-01-01: 365 x 70 + 17 + 0 + 1.
constexpr uint32_t kDay1970 = 25568;
constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPerHour = 3600;
constexpr uint32_t kSecondsPerMinute = 60;

}  // namespace

uint16_t DayNumber1900(uint16_t year, uint16_t month, uint16_t day) {
  const bool leap = year % 4 == 0;
  const uint16_t y = year >= 1900 ? static_cast<uint16_t>(year - 1900) : year;
  // The clock never gives a month outside 1..12; any other adds no days
  // rather than reading past the table.
  const uint16_t before =
      month >= 1 && month <= 13 ? (leap ? kLeapYearDays : kCommonYearDays)[month - 1] : 0;
  uint16_t days = static_cast<uint16_t>(365u * y);
  days = static_cast<uint16_t>(days + y / 4);
  // y / 4 already counts this year's own leap day, and the leap table adds it again from March on.
  // 1996-03-01 gives 35040 + 24 - 1 + 60 + 1 = 35124.
  if (leap) days = static_cast<uint16_t>(days - 1);
  days = static_cast<uint16_t>(days + before + day);
  return days;
}

uint32_t SecondsSince1970(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                          uint16_t minute, uint16_t second) {
  const uint32_t days = static_cast<uint32_t>(DayNumber1900(year, month, day)) - kDay1970;
  return days * kSecondsPerDay + hour * kSecondsPerHour + minute * kSecondsPerMinute + second;
}

uint32_t NowSecondsSince1970() {
  const platform::DosDate date = platform::GetDate();
  const platform::DosTime time = platform::GetTime();
  return SecondsSince1970(date.year, date.month, date.day, time.hour, time.minute, time.second);
}

}  // namespace support
