// The clock. The host's local date and time (weekday 0 = Sunday); a
// virtual clock that tests switch on, which stands still except that Delay
// (delay.h) advances it instead of sleeping.
#pragma once

#include <cstdint>

namespace platform {

struct DosDate {
  uint16_t year = 0;    // four digits
  uint8_t month = 0;    // 1..12
  uint8_t day = 0;      // 1..31
  uint8_t weekday = 0;  // 0 = Sunday .. 6 = Saturday
};

struct DosTime {
  uint8_t hour = 0;        // 0..23
  uint8_t minute = 0;      // 0..59
  uint8_t second = 0;      // 0..59
  uint8_t hundredths = 0;  // 0..99
};

DosDate GetDate();
DosTime GetTime();

// Counts `ms` milliseconds as waited (DelayedMilliseconds) and, with the
// virtual clock on, advances that clock by them: the clock's part of a
// Delay (delay.h). Returns true iff the virtual clock is on, so that
// nothing is left to wait for.
bool CountDelay(unsigned ms);

// Gives the rest of the time slice to the host scheduler.
void YieldTimeSlice();

// Switches the virtual clock on at the given local date and time; Delay then
// advances it without sleeping. The weekday is derived from the date.
void UseVirtualClock(uint16_t year, uint8_t month, uint8_t day, uint8_t hour,
                     uint8_t minute, uint8_t second);

// Switches the virtual clock off: the host clock again.
void UseHostClock();

// Now on the scale of file stamps: seconds since 1970 in UTC. The virtual
// clock's local time counts as UTC here, so that a test stamps a file
// relative to it.
int64_t NowStampSeconds();

// Milliseconds that Delay has waited (or advanced) since program start.
uint64_t DelayedMilliseconds();

}  // namespace platform
