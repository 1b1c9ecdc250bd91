// The language string file: numbered user-visible texts kept scrambled in
// "TQSTR.DAT". The reader reads the 596-byte index and every record it names
// once, when the index is loaded; without a usable index each lookup opens
// the file again, reporting each failure to open it.
//
// File layout (little-endian):
//   0    2   StringFileVersion, must be 65
//   2    4   "EXT1" when the file has an extension for the numbers from 66 on
//   6    4   with that marker: offset of the extension index from the file's start
//   10   124 not read (zeros)
//   134  7*n StringIndexEntry n (n = 0..65): offset (4), length (2), unused (1)
//   ...      the records, each scrambled with the second key, then the first
//
// The extension index, after the fixed records (where the offset at 6 points):
//   0    2   count of entries
//   2    7*i the entry of number 66 + i, as in the fixed index
//   ...      their records, scrambled as the fixed ones
// A reader that knows only the fixed index (the version and bytes 134..595)
// reads such a file as before: the extension lies in bytes it never reads.
//
// A number from 66 on that the file does not hold, or holds as the empty
// text, shows the English text built into the program behind the fallback
// marker "[en] ", so that a file of an older build keeps working and its
// missing translations are visible. An extension that is damaged (an offset
// or length outside the bytes of the file's one read, or no room for its
// count of entries) is treated as absent, never read in part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace support {

constexpr uint16_t kStringFileVersion = 65;
constexpr int kStringCount = 66;
constexpr size_t kStringIndexSize = 596;
constexpr size_t kStringIndexEntriesOffset = 134;
constexpr size_t kStringIndexEntrySize = 7;
constexpr char kLanguageFileName[] = "TQSTR.DAT";
constexpr size_t kStringExtensionMarkerOffset = 2;
constexpr char kStringExtensionMarker[] = "EXT1";  // 4 bytes, no NUL in the file
constexpr size_t kStringExtensionMarkerSize = 4;
constexpr size_t kStringExtensionPointerOffset = 6;
constexpr size_t kStringExtensionCountSize = 2;
constexpr char kFallbackMarker[] = "[en] ";

// Where a language file's extension lies, as FindStringExtension found it.
struct StringExtension {
  bool present = false;      // the marker is there
  bool intact = false;       // present, and its index and records lie within the bytes
  uint32_t indexOffset = 0;  // where its count stands, from the file's start
  uint16_t count = 0;        // its entries, for the numbers 66 to 65 + count
  std::string fault;         // present but not intact: what is wrong
};

// Looks for the extension in `bytes`, the file from its start (all of it, or
// as much as one read gave). Returns what it found; `intact` is true iff
// the marker is there, the index lies after the fixed index and within
// `bytes`, and so does every record it names with a length above 0.
// REQUIRES: `bytes` holds at least the 596 bytes of the fixed index.
StringExtension FindStringExtension(std::string_view bytes);

// Keeps both keys (each cut to 100 characters). Must precede every lookup.
void SetStringKeys(std::string_view firstKey, std::string_view secondKey);

// Keeps `fileName` (cut to 79), reads and checks the index, reporting each
// failure on the console. Returns true iff the file can be used; on false the
// index is all zeros, so every lookup yields the empty text. On true the
// records are kept: a record that could not be read yields the empty text.
bool LoadStringIndex(std::string_view fileName);

// The text of string `n` (0..65), or the empty text when anything fails.
// For a number of the extension (66 up to below kLangStringNumberEnd) the
// file's text; when the file does not hold it (or no file was loaded), the
// built-in English text behind kFallbackMarker. Other numbers give the empty
// text.
std::string LanguageString(int n);

// How many numbers of the extension the loaded file does not hold, so that
// LanguageString gives their built-in English texts.
int FallbackStringCount();

// Why the loaded file's extension was not read (it carries the marker but
// is damaged, or lies beyond the file's one read); empty when it was read,
// when the file has none, or when no file was loaded.
const std::string& ExtensionFault();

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

}  // namespace support
