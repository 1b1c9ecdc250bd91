#include "platform/clock.h"

#include <sched.h>
#include <time.h>

namespace platform {

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// The clock the program reads: the host's, or a virtual one for tests.
struct ClockState {
  bool virtualOn = false;   // UseVirtualClock is in force
  int64_t virtualMs = 0;    // virtual local time: ms since 1970-01-01 00:00 (no time zone)
  uint64_t delayedMs = 0;   // ms that Delay waited or advanced since start
};

ClockState clockState;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

DosDate CivilFromDays(int64_t days) {
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned dayOfEra = static_cast<unsigned>(z - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned mp = (5 * dayOfYear + 2) / 153;
  DosDate date;
  date.day = static_cast<uint8_t>(dayOfYear - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<uint8_t>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<uint16_t>(static_cast<int64_t>(yearOfEra) + era * 400 + (date.month <= 2));
  // 1970-01-01 was a Thursday.
  date.weekday = static_cast<uint8_t>(((days + 4) % 7 + 7) % 7);
  return date;
}

// The host's local time of the last second asked for: a run reads the
// clock several times a message, and breaking a time down costs far more
// than reading it.
time_t brokenDownSecond = -1;
struct tm brokenDown;

bool HostNow(struct tm* local, long* nanoseconds) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  *nanoseconds = now.tv_nsec;
  if (now.tv_sec != brokenDownSecond) {
    if (localtime_r(&now.tv_sec, &brokenDown) == nullptr) {
      brokenDownSecond = -1;
      return false;
    }
    brokenDownSecond = now.tv_sec;
  }
  *local = brokenDown;
  return true;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

DosDate GetDate() {
  if (clockState.virtualOn) return CivilFromDays(FloorDiv(clockState.virtualMs, kMsPerDay));
  struct tm local;
  long ns;
  DosDate date;
  if (!HostNow(&local, &ns)) return date;
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.weekday = static_cast<uint8_t>(local.tm_wday);
  return date;
}

DosTime GetTime() {
  DosTime time;
  if (clockState.virtualOn) {
    int64_t ms = clockState.virtualMs - FloorDiv(clockState.virtualMs, kMsPerDay) * kMsPerDay;
    time.hour = static_cast<uint8_t>(ms / 3'600'000);
    time.minute = static_cast<uint8_t>(ms / 60'000 % 60);
    time.second = static_cast<uint8_t>(ms / 1000 % 60);
    time.hundredths = static_cast<uint8_t>(ms / 10 % 100);
    return time;
  }
  struct tm local;
  long ns;
  if (!HostNow(&local, &ns)) return time;
  time.hour = static_cast<uint8_t>(local.tm_hour);
  time.minute = static_cast<uint8_t>(local.tm_min);
  // A leap second reads as the last ordinary one, as a DOS clock would show.
  time.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time.hundredths = static_cast<uint8_t>(ns / 10'000'000);
  return time;
}

bool CountDelay(unsigned ms) {
  clockState.delayedMs += ms;
  if (!clockState.virtualOn) return false;
  clockState.virtualMs += ms;
  return true;
}

void YieldTimeSlice() { sched_yield(); }

void UseVirtualClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                     uint8_t second) {
  clockState.virtualOn = true;
  clockState.virtualMs = DaysFromCivil(year, month, day) * kMsPerDay +
                         (static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * 1000;
}

void UseHostClock() { clockState.virtualOn = false; }

uint64_t DelayedMilliseconds() { return clockState.delayedMs; }

int64_t NowStampSeconds() {
  if (clockState.virtualOn) return FloorDiv(clockState.virtualMs, 1000);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

}  // namespace platform
