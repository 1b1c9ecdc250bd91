// The message text buffer: one static block, filled by insertion and searched
// by findLine. Every copy is bounded by the capacity, so no operation writes
// outside the block whatever its arguments.
#include "netmail/message_text.h"

#include <algorithm>
#include <cstring>

#include "support/text.h"

namespace netmail {

MessageTextBuffer MessageText = {};

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

}  // namespace

void clearText() {
  std::memset(MessageText.bytes, 0, MessageText.used);
  MessageText.used = 0;
}

bool insertText(uint32_t position, std::string_view text) {
  if (text.empty()) return true;
  uint32_t used = MessageText.used;
  if (position < 1 || position > used + 1) return false;
  uint32_t length = static_cast<uint32_t>(std::min<size_t>(text.size(), TextRoom()));
  uint32_t at = position - 1;
  // The tail moves right by what is inserted; the room check above keeps it
  // inside the block.
  std::memmove(MessageText.bytes + at + length, MessageText.bytes + at, used - at);
  std::memcpy(MessageText.bytes + at, text.data(), length);
  MessageText.used = used + length;
  return length == text.size();
}

bool appendText(std::string_view text) { return insertText(MessageText.used + 1, text); }

uint32_t TextRoom() { return MessageTextCapacity - MessageText.used; }

FoundLine findLine(std::string_view pattern) {
  FoundLine result;
  if (pattern.empty() || pattern.size() > MessageText.used) return result;
  uint16_t offset = support::FindBytes(MessageText.bytes, static_cast<uint16_t>(MessageText.used),
                              reinterpret_cast<const uint8_t*>(pattern.data()),
                              static_cast<uint16_t>(pattern.size()));
  if (offset == 0xFFFF) return result;
  const uint8_t* bytes = MessageText.bytes;
  const uint32_t used = MessageText.used;
  uint32_t start = offset + 1u;
  uint32_t span = static_cast<uint32_t>(pattern.size());
  // `last` is the 1-based position of the span's last byte.
  uint32_t last = start + span - 1;
  while (last < used && bytes[last - 1] != kCr) {
    ++span;
    ++last;
  }
  if (bytes[last - 1] == kCr && last < used && bytes[last] == kLf) ++span;
  result.found = true;
  result.start = start;
  result.span = span;
  return result;
}

}  // namespace netmail
