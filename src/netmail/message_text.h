// MessageText: the one 32768-byte text buffer of the message being built or
// inspected. Positions are 1-based. No operation writes outside the buffer.
#pragma once

#include <cstdint>
#include <string_view>

namespace netmail {

constexpr uint32_t MessageTextCapacity = 32768;

struct MessageTextBuffer {
  uint8_t bytes[MessageTextCapacity];  // the text; only the first `used` bytes mean anything
  uint32_t used;                       // bytes in use, 0..32768
};

extern MessageTextBuffer MessageText;

// Zeroes the used bytes; used length 0.
void clearText();

// Inserts `text` (at most 255 bytes) at `position` (1..used + 1), moving the
// rest right. Returns false, inserting only what fits, when the text would
// pass the capacity.
bool insertText(uint32_t position, std::string_view text);

// insertText at used + 1.
bool appendText(std::string_view text);

// Capacity left, in bytes.
uint32_t TextRoom();

struct FoundLine {
  bool found = false;
  uint32_t start = 0;  // 1-based position of the match
  uint32_t span = 0;   // match to the end of its line, CR (and a LF after it) included
};

// The first exact occurrence of `pattern` in the used text with the rest of
// its line; an empty pattern is never found.
FoundLine findLine(std::string_view pattern);

}  // namespace netmail
