// FidoNet addresses and their text form zone:net/node[.point].
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FidoAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// Reads "2:244/1234.5" left to right, one separator at a time, each field
// by ParseIntLenient reduced to 16 bits; missing parts are 0.
FidoAddress ParseFidoAddress(std::string_view text);

// "zone:net/node", with ".point" when `showPoint`.
std::string FormatFidoAddress(const FidoAddress& address, bool showPoint);
