// The task number of the environment variable TASK, as it may appear in a
// file name (the scan semaphore's extension) and in the log header.
#pragma once

#include <string>

namespace support {

// TASK's text when its value (ParseIntLenient as a signed 16-bit number) lies
// in 1..255: the text unchanged when it is a valid 1- to 3-character DOS
// extension ("7", "007", "12x"), else the decimal text of the value, so that
// no value can point a file name elsewhere ("7/../x" gives "7"). Empty when
// TASK is unset or its value lies outside 1..255.
std::string TaskExtension();

}  // namespace support
