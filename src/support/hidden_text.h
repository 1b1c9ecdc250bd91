// Fixed identity texts held only in scrambled form, and the scrambler they
// share with the language file. Each build scrambles its plain texts with its
// own ProgramKey at compile time (MakeHiddenText); each use reveals a plain
// copy with the installed key (a fixed text once a key), the stored form
// never changes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// The scrambler's fixed one-byte constant, the same in every build.
constexpr uint8_t kScramblerConstant = 0xA5;

// The stored form of one fixed text: its plain length and scrambled bytes.
struct HiddenText {
  uint8_t length = 0;
  std::array<uint8_t, 255> bytes{};
};

// Scrambles `count` bytes in place with `key` (at least one character); the
// inverse of UnscrambleBlock: c[0] = p[0] ^ constant, then ascending
// c[i] = p[i] ^ c[i-1] ^ key[i mod L].
constexpr void ScrambleBlock(uint8_t* block, uint16_t count, std::string_view key) {
  if (count == 0) return;
  block[0] ^= kScramblerConstant;
  for (uint16_t i = 1; i < count; ++i) {
    block[i] = block[i] ^ block[i - 1] ^ static_cast<uint8_t>(key[i % key.size()]);
  }
}

// Undoes ScrambleBlock in place: descending b[i] ^= b[i-1] ^ key[i mod L],
// then b[0] ^= constant. REQUIRES: `key` is not empty.
constexpr void UnscrambleBlock(uint8_t* block, uint16_t count, std::string_view key) {
  if (count == 0) return;
  for (uint16_t i = count - 1; i >= 1; --i) {
    block[i] = block[i] ^ block[i - 1] ^ static_cast<uint8_t>(key[i % key.size()]);
  }
  block[0] ^= kScramblerConstant;
}

// The stored form of `plain` under `key`, computed when the program is built.
// REQUIRES: `plain` has exactly `expectedLength` characters (checked at build
// time where the call is constant-evaluated).
consteval HiddenText MakeHiddenText(std::string_view plain, size_t expectedLength,
                                    std::string_view key) {
  if (plain.size() != expectedLength || plain.size() > 255 || key.empty()) {
    throw "fixed text has the wrong length";
  }
  HiddenText hidden;
  hidden.length = static_cast<uint8_t>(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) hidden.bytes[i] = static_cast<uint8_t>(plain[i]);
  ScrambleBlock(hidden.bytes.data(), hidden.length, key);
  return hidden;
}

// Keeps `key` (at most 255 characters) for RevealHiddenText. Called once,
// first thing in the main sequence.
void InstallProgramKey(std::string_view key);

// The plain text of `stored`, unscrambled with the installed key.
std::string RevealHiddenText(const HiddenText& stored);

// RevealHiddenText of one of the fixed texts below, revealed at its first
// use under the installed key and kept: a run reveals the same few texts for
// every message. The reference holds until the next InstallProgramKey.
// REQUIRES: `stored` is a fixed text (static storage, never changed).
const std::string& RevealedFixedText(const HiddenText& stored);

// The fixed texts of this build (defined per build in fixed_texts.cc).
extern const HiddenText FirstStringKey;    // 30: first key of the language file
extern const HiddenText SecondStringKey;   // 78: second key of the language file
extern const HiddenText ConfigFileName;    // 12: the configuration file's 8.3 name
extern const HiddenText ProgramName;       // 12: banner, log, default names, own-message test
extern const HiddenText VersionText;       // 4 (9 in the 80286 build)
extern const HiddenText SenderTag;         // 2: ends custom From names after "@"
extern const HiddenText ProgramIdText;     // 17: "PID: " and ProgramName
extern const HiddenText ZoneLineKeyword;   // 4: "INTL"
extern const HiddenText MsgIdKeyword;      // 6: "MSGID:"
extern const HiddenText TimeZoneVariable;  // 5: environment variable of the zone line
extern const HiddenText TimeZoneKeyword;   // 6: "TZUTC:"
extern const HiddenText FlagsKeyword;      // 5: "FLAGS"
extern const HiddenText RouteKeyword;      // 3: "Via"
extern const HiddenText RouteTimeWord;     // 2: between date and time of the routing line
extern const HiddenText ClosingText;       // 16: first item of a template body's closing line

// This build's 16-character key, installed by the main sequence.
extern const std::string_view ProgramKey;

}  // namespace support
