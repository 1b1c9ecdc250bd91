// Day and second counts for message identifiers, as the DOS clock gives them.
#pragma once

#include <cstdint>

namespace support {

// Days since 1899-12-31 (1900 counted common), 16-bit arithmetic; a year
// below 1900 counts as years after 1900. 1970-01-01 gives 25568.
uint16_t DayNumber1900(uint16_t year, uint16_t month, uint16_t day);

// Seconds since 1970-01-01 00:00:00 of the local clock, wrapping at 2^32.
uint32_t SecondsSince1970(uint16_t year, uint16_t month, uint16_t day, uint16_t hour,
                          uint16_t minute, uint16_t second);

// SecondsSince1970 of the current local date and time (date read first).
uint32_t NowSecondsSince1970();

}  // namespace support
