// FidoNet addresses and their text form zone:net/node[.point].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

struct FidoAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// Reads "2:244/1234.5" left to right, one separator at a time, each field
// by ParseIntLenient reduced to 16 bits; missing parts are 0.
FidoAddress ParseFidoAddress(std::string_view text);

// Returns true iff `text` is an address word a SEND line can use: empty
// (0:0/0), or "[zone:]net/node[.point]" in decimal digits, each field at
// most 65535, optionally followed by "@" and a domain. A missing zone reads
// as 0, as ParseFidoAddress gives it.
bool IsAddressWord(std::string_view text);

// "zone:net/node", with ".point" when `showPoint`.
std::string FormatFidoAddress(const FidoAddress& address, bool showPoint);

}  // namespace support
