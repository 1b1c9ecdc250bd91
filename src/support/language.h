// The language string file: numbered user-visible texts kept scrambled in
// "TQSTR.DAT". The reader reads the 596-byte index and every record it names
// once, when the index is loaded; without a usable index each lookup opens
// the file again, reporting each failure to open it.
//
// File layout (little-endian):
//   0    2   StringFileVersion, must be 65
//   2    132 not read
//   134  7*n StringIndexEntry n (n = 0..65): offset (4), length (2), unused (1)
//   ...      the records, each scrambled with the second key, then the first
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint16_t kStringFileVersion = 65;
constexpr int kStringCount = 66;
constexpr size_t kStringIndexSize = 596;
constexpr size_t kStringIndexEntriesOffset = 134;
constexpr size_t kStringIndexEntrySize = 7;
constexpr char kLanguageFileName[] = "TQSTR.DAT";

// Keeps both keys (each cut to 100 characters). Must precede every lookup.
void SetStringKeys(std::string_view firstKey, std::string_view secondKey);

// Keeps `fileName` (cut to 79), reads and checks the index, reporting each
// failure on the console. Returns true iff the file can be used; on false the
// index is all zeros, so every lookup yields the empty text. On true the
// records are kept: a record that could not be read yields the empty text.
bool LoadStringIndex(std::string_view fileName);

// The text of string `n` (0..65), or the empty text when anything fails. A
// number of the extension (66 up to kLangStringNumberEnd) gives its built-in
// English text.
std::string LanguageString(int n);

// LanguageString(46 + month) for month 1..12; empty otherwise.
std::string MonthName(int month);

// Weekday 1..6 gives strings 59..64, 0 and 7 give string 65; empty otherwise.
std::string WeekdayName(int weekday);

// What a user needs when the language file cannot be used: the host folder
// it was looked for in (the current directory) and where the installed
// English and German copies are (the configured install prefix's share
// folder), one console line each.
std::vector<std::string> LanguageFileHintLines();

// Writes LanguageFileHintLines on the console.
void ShowLanguageFileHint();
