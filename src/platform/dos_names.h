// DOS name rules as pure functions: 8.3 validity, wildcard matching, the
// code page 437 case folding used for host names, and the translation between
// code page 437 and the host's UTF-8. Nothing here touches the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Returns true iff `name` (code page 437 bytes) is a valid DOS 8.3 name: 1 to 8
// name characters, an optional dot with 1 to 3 extension characters, no blank,
// none of / \ : * ? " < > | + , ; = [ ], no control character and no second dot.
bool IsValid83Name(std::string_view name);

// Returns true iff `name` matches the DOS search `pattern` under the 8.3 rules:
// both are split into an 8-character name and a 3-character extension, "*"
// fills the rest of its field with "?", "?" matches any character or the end
// of the field, and letters compare without regard to case. So "FDSCAN.*"
// matches "FDSCAN" and "FDSCAN.0", and "*.*" matches every name.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// A pattern turned once into what MatchesDosPattern compares by, for a
// search that matches it against many names.
struct DosPatternForm {
  char fields[11] = {};    // 8 name and 3 extension characters, "?" where any matches
  bool anyName = false;    // every field is wild
};
DosPatternForm MakeDosPatternForm(std::string_view pattern);
bool MatchesDosPatternForm(const DosPatternForm& form, std::string_view name);

// The name DOS means by `name`: a valid 8.3 name without extension followed
// by a lone dot ("NOTES.") names the file without the dot ("NOTES"); any
// other name is returned as it is.
std::string_view WithoutEmptyExtension(std::string_view name);

// Returns true iff `pattern` holds "*" or "?".
bool HasWildcards(std::string_view pattern);

// The upper-case form of one code page 437 byte: "a".."z" and the accented
// letters 128..165 of the code page's country table; every other byte as is.
uint8_t DosUpperChar(uint8_t c);

// `DosUpperChar` applied to every byte.
std::string DosUpper(std::string_view text);

// The lower-case form of one code page 437 byte: "A".."Z" and the letters
// 128..165 of the code page's lower-case table; every other byte as is. New
// host files are created under this form of their DOS name.
uint8_t DosLowerChar(uint8_t c);

// `DosLowerChar` applied to every byte.
std::string DosLower(std::string_view text);

// Code page 437 bytes as UTF-8 (bytes below 32 and 127 map to themselves).
std::string Cp437ToUtf8(std::string_view text);
// Cp437ToUtf8 appended to `*out`, for a caller that keeps its buffer.
void AppendCp437AsUtf8(std::string* out, std::string_view text);

// The code page 437 form of UTF-8 `text`. Returns false, leaving `out`
// unspecified, when the text is not valid UTF-8 or holds a character that
// code page 437 has no byte for.
bool Utf8ToCp437(std::string_view text, std::string* out);

// UTF-8 `text` in code page 437 for showing: each character without a
// code page 437 form, each control character (below 32, 127) and each byte
// that is not valid UTF-8 becomes "?", so that a host name can never break
// a log line or steer a terminal.
std::string Utf8ToCp437Shown(std::string_view text);

// UTF-8 `text` for showing as UTF-8 (standard error, --check): each byte
// below 32, 127, each C1 control (U+0080..U+009F) and each byte that is not
// part of valid UTF-8 becomes "?"; everything else is kept.
std::string Utf8Shown(std::string_view text);

// The UTF-8 sequence of one code page 437 byte.
std::string_view Cp437CharUtf8(uint8_t c);

}  // namespace platform
