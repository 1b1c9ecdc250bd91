// In-place conversion between the zero-terminated text of a fixed record
// field and a length-prefixed short string.
#pragma once

#include <cstdint>

namespace support {

// The zero-terminated text at `buffer` (terminated within 255 characters)
// becomes a short string: its characters move one place on and the first
// byte receives their count.
void AsciizToShort(uint8_t* buffer);

// The short string at `buffer` (length byte first) becomes zero-terminated:
// its characters move one place back and a zero follows them.
void ShortToAsciiz(uint8_t* buffer);

}  // namespace support
