// Short texts and the small text and number operations every part leans on.
// A text is a std::string of code page 437 bytes holding at most 255
// characters (kShortTextMax); storing into a field with a smaller declared
// maximum cuts it with CutTo, and no operation reports a cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

constexpr size_t kShortTextMax = 255;

// `text` cut to at most `max` characters.
std::string CutTo(std::string_view text, size_t max);
// CutTo stored into `*out`, in the room `*out` already has.
void AssignCut(std::string* out, std::string_view text, size_t max);

// Returns the first word of `rest` and removes it from `rest`: leading blanks
// (code 32 only) are skipped, the word runs to the next blank, and that one
// blank is consumed with it. A tab is part of a word.
std::string FirstWord(std::string& rest);

// Decimal text, "-" before negative values, no fill.
std::string IntToText(int32_t value);
// The most characters IntToText gives ("-2147483648").
constexpr size_t kIntTextMax = 11;
// IntToText written to `out` (room for kIntTextMax); returns its length.
size_t PutIntText(char* out, int32_t value);
// IntToText filled on the left with "0" up to `width`; never cut.
std::string ZeroPadded(int32_t value, uint8_t width);
// ZeroPadded with width 2: 5 gives "05", 123 gives "123".
std::string TwoDigits(uint16_t value);
// Exactly 4 upper-case hexadecimal digits.
std::string HexWord(uint16_t value);
// Exactly 8 digits: HexWord of the high half, then of the low half.
std::string HexLong(uint32_t value);

// The leading number of `text` under the number rule (blanks, sign, decimal
// digits or "$" and hexadecimal digits); only the first 30 characters count;
// the digits before the first character that does not fit count; no digits
// give 0. Never fails.
int32_t ParseIntLenient(std::string_view text);

// `text` as a number (trailing blanks dropped, "12h" and "0x12" taken as
// hexadecimal). Returns true and the low 16 bits in `*value`; false and the
// 1-based position of the first character that does not fit in `*value`.
bool ParseWordHex(std::string_view text, uint16_t* value);

std::string RepeatChar(char c, uint8_t count);
// `text` unchanged if at least `width` long, else filled on the left with `fill`.
std::string PadLeft(std::string_view text, char fill, uint8_t width);
// `text` without leading and trailing characters of codes 0 to 32.
std::string TrimBlanks(std::string_view text);

// "a".."z" to "A".."Z", codes 128..165 through the national upper-case table.
std::string UpperCase(std::string_view text);
// "A".."Z" to "a".."z", codes 128..165 through the fixed lower-case table.
std::string LowerCase(std::string_view text);

// Fills the national upper-case table from the operating system's country
// case mapping (interrupt 21h AX=6520h) when the DOS version is 3 or later.
// Called once at start.
void InitUpperCaseTable();

// The 0-based offset of the first occurrence of `pattern` in `buffer`, or
// 65535 when there is none, the pattern is empty or longer than the buffer.
uint16_t FindBytes(const uint8_t* buffer, uint16_t length, const uint8_t* pattern,
                   uint16_t patternLength);

// Returns true iff `text` begins with `prefix` when upper-cased (UpperCase),
// comparing exactly as many characters as `prefix` has.
bool StartsWithUpperCased(std::string_view text, std::string_view prefix);

// `text` between double quotes, as every message shows a file or folder name.
std::string Quoted(std::string_view text);

}  // namespace support
