/*
 * Turns numbers into text and back, changes letter case, trims, pads and searches bytes. Both
 * parsers rest on one strict number rule that answers with a failure position: ParseIntLenient
 * cuts the text there and parses again, while ParseWordHex first rewrites other hexadecimal
 * notations into the "$" form. Upper-casing reads a table that InitUpperCaseTable may change, so
 * its results for codes 128 to 165 depend on whether that ran before; lower-casing uses constant
 * data.
 */
#include "support/text.h"

#include <charconv>
#include <cstring>

#include "platform/interrupts.h"

namespace support {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The upper- and lower-case forms of codes 128..165 (index code - 128). The
// upper-case table starts as code page 437 and may be refilled from the
// country case mapping at start.
constexpr int kNationalFirst = 128;
constexpr int kNationalLast = 165;
// 165 - 128 + 1 = 38 entries. A table with fewer initialisers would still compile, filled up with
// zeros, and turn the last codes into NUL characters.
constexpr int kNationalCount = kNationalLast - kNationalFirst + 1;

uint8_t upperTable[kNationalCount] = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5};

constexpr uint8_t kLowerTable[kNationalCount] = {
    0x87, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
    0x8D, 0x84, 0x86, 0x82, 0x91, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x94,
    0x81, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA4};

// The number rule: leading blanks, an optional sign, then decimal digits or
// "$" and hexadecimal digits, and nothing else. Returns 0 and the value, or
// the 1-based position of the first character that does not fit (the end of
// the text counts as the position after its last character). A decimal
// value beyond the signed 32-bit range, or more hexadecimal digits than 32
// bits hold, fails at the digit that overflows.
size_t ApplyNumberRule(std::string_view text, int32_t* value) {
  *value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // One sign at most: in "+-5" the second sign is no digit, so the rule fails at position 2.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i >= text.size()) return text.size() + 1;

  uint64_t magnitude = 0;
  // Hexadecimal digits may fill all 32 bits, so "$FFFFFFFF" gives -1. A negative decimal may reach
  // 2147483648, one more than a positive one, as int32_t does.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return i + 1;
    }
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps the product far below 64 bits. "2147483648" passes nine
    // digits and fails at position 10.
    if (magnitude > limit) return i + 1;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  // Negated as unsigned, because 2147483648 does not fit a signed 32-bit number.
  if (negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return 0;
}

}  // namespace

std::string CutTo(std::string_view text, size_t max) {
  return std::string(text.substr(0, max));
}

void AssignCut(std::string* out, std::string_view text, size_t max) {
  out->assign(text.substr(0, max));
}

std::string FirstWord(std::string& rest) {
  size_t start = 0;
  while (start < rest.size() && rest[start] == ' ') ++start;
  rest.erase(0, start);
  const size_t blank = rest.find(' ');
  // Without a further blank the rest is the last word, and the swap leaves `rest` empty; a text of
  // blanks gives an empty word.
  if (blank == std::string::npos) {
    std::string word;
    word.swap(rest);
    return word;
  }
  std::string word = rest.substr(0, blank);
  rest.erase(0, blank + 1);
  return word;
}

std::string IntToText(int32_t value) { return std::to_string(value); }

size_t PutIntText(char* out, int32_t value) {
  // No NUL is written. Eleven characters hold every int32_t, so to_chars cannot run out of room.
  return static_cast<size_t>(std::to_chars(out, out + kIntTextMax, value).ptr - out);
}

std::string ZeroPadded(int32_t value, uint8_t width) {
  return PadLeft(IntToText(value), '0', width);
}

std::string TwoDigits(uint16_t value) { return ZeroPadded(value, 2); }

std::string HexWord(uint16_t value) {
  std::string text(4, '0');
  // Fills from the right, lowest four bits first: 0x1A2B gives "B" at position 3 and "1" at
  // position 0.
  for (int i = 3; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kHexDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

std::string HexLong(uint32_t value) {
  return HexWord(static_cast<uint16_t>(value >> 16)) + HexWord(static_cast<uint16_t>(value));
}

int32_t ParseIntLenient(std::string_view text) {
  text = text.substr(0, 30);
  int32_t value = 0;
  // The first pass finds where the number ends: "12abc" fails at 3, so "12" is parsed again. Ten
  // nines fail at 10 and give 999999999.
  const size_t failedAt = ApplyNumberRule(text, &value);
  if (failedAt == 0) return value;
  text = text.substr(0, failedAt - 1);
  if (text.empty()) return 0;
  // The shorter text can fail too: "-x" is cut to "-", which has no digits and gives 0.
  return ApplyNumberRule(text, &value) == 0 ? value : 0;
}

bool ParseWordHex(std::string_view text, uint16_t* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string number(text);
  if (text.size() > 1 && (text.back() == 'H' || text.back() == 'h')) {
    number = "$" + std::string(text.substr(0, text.size() - 1));
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'X' || text[1] == 'x')) {
    number = "$" + std::string(text.substr(2));
  }
  int32_t parsed = 0;
  // Values beyond 16 bits pass the rule and lose their high half below: 70000 gives 4464, and -1
  // gives 65535.
  const size_t failedAt = ApplyNumberRule(number, &parsed);
  if (failedAt != 0) {
    *value = static_cast<uint16_t>(failedAt);
    return false;
  }
  *value = static_cast<uint16_t>(static_cast<uint32_t>(parsed));
  return true;
}

std::string RepeatChar(char c, uint8_t count) { return std::string(count, c); }

std::string PadLeft(std::string_view text, char fill, uint8_t width) {
  // This return also keeps the unsigned subtraction below from wrapping.
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), fill) + std::string(text);
}

std::string TrimBlanks(std::string_view text) {
  // Without the cast, a signed char would make codes from 128 on negative, and national letters
  // would be trimmed as blanks.
  auto isBlank = [](char c) { return static_cast<uint8_t>(c) <= 32; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b >= 'a' && b <= 'z') {
      c = static_cast<char>(b - 'a' + 'A');
    } else if (b >= kNationalFirst && b <= kNationalLast) {
      c = static_cast<char>(upperTable[b - kNationalFirst]);
    }
  }
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b >= 'A' && b <= 'Z') {
      c = static_cast<char>(b - 'A' + 'a');
    } else if (b >= kNationalFirst && b <= kNationalLast) {
      c = static_cast<char>(kLowerTable[b - kNationalFirst]);
    }
  }
  return result;
}

void InitUpperCaseTable() {
  platform::Registers version;
  version.ax = 0x3000;
  platform::Intr(0x21, version);
  if (version.al() < 3) return;

  // Each answer is taken only when the service reports success (carry clear).
  for (int code = kNationalFirst; code <= kNationalLast; ++code) {
    platform::Registers regs;
    regs.ax = 0x6520;
    regs.dx = static_cast<uint16_t>(code);
    platform::Intr(0x21, regs);
    if ((regs.flags & 0x0001) == 0) {
      upperTable[code - kNationalFirst] = static_cast<uint8_t>(regs.dx & 0xFF);
    }
  }
}

uint16_t FindBytes(const uint8_t* buffer, uint16_t length, const uint8_t* pattern,
                   uint16_t patternLength) {
  // Keeps the subtraction below from wrapping and pattern[0] readable.
  if (patternLength == 0 || length < patternLength) return 0xFFFF;
  const size_t lastStart = static_cast<size_t>(length) - patternLength;
  for (size_t i = 0; i <= lastStart; ++i) {
    if (buffer[i] == pattern[0] &&
        std::memcmp(buffer + i + 1, pattern + 1, patternLength - 1u) == 0) {
      // At most 65535 - 1 = 65534, so an offset never equals the 65535 that means no match.
      return static_cast<uint16_t>(i);
    }
  }
  return 0xFFFF;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool StartsWithUpperCased(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && UpperCase(text.substr(0, prefix.size())) == prefix;
}

}  // namespace support
