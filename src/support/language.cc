#include "support/language.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/byte_order.h"
#include "support/hidden_text.h"
#include "support/multitasker.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace support {

namespace {

constexpr size_t kFileNameMax = 79;
constexpr size_t kKeyMax = 100;
constexpr size_t kRecordReadMax = 255;

std::string fileName;                 // kept by LoadStringIndex, at most 79
std::string firstKey;                 // at most 100
std::string secondKey;                // at most 100
uint8_t stringIndex[kStringIndexSize];  // the file's first 596 bytes, or zeros

// Each record as LoadStringIndex read it, still scrambled: the file is read
// once, not once a lookup. Kept only when the index was usable.
struct StoredRecord {
  bool readable = false;  // its seek and read succeeded
  std::string bytes;      // the bytes read, at most kRecordReadMax
  bool decoded = false;   // `text` holds the bytes unscrambled with today's keys
  std::string text;       // the string, up to its carriage return
};
StoredRecord records[kLangStringNumberEnd];  // the fixed ones, then the extension's
bool recordsKept = false;  // whether `records` holds the loaded file's records
std::string extensionFault;  // why the loaded file's extension was not read, or empty

// The English texts of the extension's numbers, for a language file that
// does not hold them.
struct BuiltInEntry {
  int number;
  const char* text;
};
constexpr BuiltInEntry kBuiltInTexts[] = {
    {kLangFatalStop, "Run stopped by"},
    {kLangCannotRead, "Cannot read"},
    {kLangSemaphoreStuck, "Semaphore stuck"},
    {kLangOtherRunStillWorking, "Other run still in netmail folder - nothing sent"},
    {kLangLinkRefused, "Link of another user refused"},
    {kLangSendFolderEmpty, "SEND line without a folder skipped"},
    {kLangAddressGarbled, "Address not valid, line skipped"},
    {kLangCaseTwin, "Name differs only in case, not sent"},
    {kLangLineTooLong, "Line too long, skipped"},
    {kLangSentFileDeleted, "Sent file deleted"},
    {kLangSentMessageDeleted, "Sent message deleted"},
    {kLangSentFileKept, "Sent file kept"},
};

std::string BuiltInEnglish(int n) {
  for (const auto& entry : kBuiltInTexts) {
    if (entry.number == n) return entry.text;
  }
  return "";
}

std::string QuotedName() { return Quoted(fileName); }

// Opens the kept file for reading; on failure writes the open-error lines.
bool OpenStringFile(platform::FileHandle* handle) {
  int error = 0;
  // ReadOnlyOpenMode: 0 until the sharing check has run (the index read at
  // start-up), read-only deny-none afterwards.
  if (platform::DosOpen(fileName, ReadOnlyOpenMode, handle, &error)) return true;
  platform::ConsoleLine("Error #" + IntToText(error) + " opening string file " + QuotedName() +
                        ".");
  platform::ConsoleLine("Fehler #" + IntToText(error) + " beim Oeffnen der Datei " + QuotedName() +
                        ".");
  platform::ConsoleLine("");
  return false;
}

void CloseQuietly(platform::FileHandle handle) {
  int ignored = 0;
  platform::DosClose(handle, &ignored);
}

// More than the index, the extension's index and every record read in full
// (at most kRecordReadMax bytes each) take; the records are read in one call
// when they lie within this much of the file's start, and the extension only
// ever from that call.
constexpr uint32_t kWholeFileMax = 32768;
static_assert(kStringIndexSize + kLangStringNumberEnd * kRecordReadMax +
                  kStringExtensionCountSize +
                  (kLangStringNumberEnd - kStringCount) * kStringIndexEntrySize <
              kWholeFileMax);

// Reads the file from just after its index (where `handle` stands) up to
// kWholeFileMax, behind a copy of the index, into `whole`; `*complete` tells
// that the file ended within it. False when the read fails.
bool ReadWholeFile(platform::FileHandle handle, std::string* whole, bool* complete) {
  whole->assign(reinterpret_cast<const char*>(stringIndex), kStringIndexSize);
  whole->resize(kWholeFileMax);
  uint32_t done = 0;
  int error = 0;
  if (!platform::DosRead(handle, whole->data() + kStringIndexSize,
                         kWholeFileMax - kStringIndexSize, &done, &error)) {
    return false;
  }
  whole->resize(kStringIndexSize + done);
  *complete = kStringIndexSize + done < kWholeFileMax;
  return true;
}

// Reads every record the index names from the open file `handle`; a record
// that cannot be read is kept as unreadable. The records come out of one
// read of the file; one beyond what that read holds is read by itself.
void ReadRecords(platform::FileHandle handle) {
  std::string whole;
  bool complete = false;
  const bool wholeRead = ReadWholeFile(handle, &whole, &complete);
  for (int n = 0; n < kStringCount; ++n) {
    StoredRecord& record = records[n];
    record = StoredRecord();
    const size_t entry = kStringIndexEntriesOffset + kStringIndexEntrySize * static_cast<size_t>(n);
    const uint16_t length = GetLe16(stringIndex + entry + 4);
    if (length == 0) {
      record.readable = true;
      continue;
    }
    const uint32_t offset = GetLe32(stringIndex + entry);
    const size_t wanted = length < kRecordReadMax ? length : kRecordReadMax;
    // A record the file ends within (or before) gives what it holds, as a
    // read there would.
    if (wholeRead && (complete || offset + wanted <= whole.size())) {
      if (offset < whole.size()) record.bytes = whole.substr(offset, wanted);
      record.readable = true;
      continue;
    }
    int error = 0;
    if (!platform::DosSeek(handle, offset, &error)) continue;
    record.bytes.assign(wanted, '\0');
    uint32_t done = 0;
    if (!platform::DosRead(handle, record.bytes.data(), static_cast<uint32_t>(record.bytes.size()),
                           &done, &error)) {
      record.bytes.clear();
      continue;
    }
    record.bytes.resize(done);
    record.readable = true;
  }
  for (int n = kStringCount; n < kLangStringNumberEnd; ++n) records[n] = StoredRecord();
  if (!wholeRead) return;
  const StringExtension extension = FindStringExtension(whole);
  if (extension.present && !extension.intact) {
    extensionFault = complete ? extension.fault
                              : "it does not lie within the file's first " +
                                    std::to_string(kWholeFileMax) + " bytes (" + extension.fault +
                                    ")";
  }
  if (!extension.intact) return;
  for (int i = 0; i < extension.count && kStringCount + i < kLangStringNumberEnd; ++i) {
    StoredRecord& record = records[kStringCount + i];
    const size_t entry = extension.indexOffset + kStringExtensionCountSize +
                         kStringIndexEntrySize * static_cast<size_t>(i);
    const uint32_t offset = GetLe32(whole, entry);
    const uint16_t length = GetLe16(whole, entry + 4);
    if (length > 0) {
      record.bytes = whole.substr(offset, length < kRecordReadMax ? length : kRecordReadMax);
    }
    record.readable = true;
  }
}

bool ReadIndex() {
  platform::FileHandle handle = -1;
  if (!OpenStringFile(&handle)) {
    platform::ConsoleLine("Unable to open string file for reading (" + QuotedName() + ")");
    platform::ConsoleLine("Die String-Datei (" + QuotedName() +
                ") kann nicht zum Lesen geoeffnet werden.");
    platform::ConsoleLine("");
    return false;
  }
  uint32_t done = 0;
  int error = 0;
  bool usable = true;
  if (!platform::DosRead(handle, stringIndex, kStringIndexSize, &done, &error) ||
      done < kStringIndexSize) {
    platform::ConsoleLine("Error reading string file (" + QuotedName() + ")");
    usable = false;
  } else if (GetLe16(stringIndex) != kStringFileVersion) {
    platform::ConsoleLine("String file outdated (" + QuotedName() + ")");
    platform::ConsoleLine("Recompile string file.");
    platform::ConsoleLine("");
    usable = false;
  }
  if (usable) {
    ReadRecords(handle);
    recordsKept = true;
  }
  CloseQuietly(handle);
  return usable;
}

// The text of a kept record, unscrambled at its first use: a run asks for
// the same few strings once a message. Empty when it could not be read.
const std::string& RecordText(StoredRecord& record) {
  static const std::string empty;
  if (!record.readable || record.bytes.empty() || firstKey.empty() || secondKey.empty()) {
    return empty;
  }
  if (!record.decoded) {
    std::string text = record.bytes;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(text.data());
    UnscrambleBlock(bytes, static_cast<uint16_t>(text.size()), firstKey);
    UnscrambleBlock(bytes, static_cast<uint16_t>(text.size()), secondKey);
    const size_t cr = text.find('\r');
    if (cr != std::string::npos) text.erase(cr);
    record.text = std::move(text);
    record.decoded = true;
  }
  return record.text;
}

}  // namespace

StringExtension FindStringExtension(std::string_view bytes) {
  StringExtension found;
  if (bytes.substr(kStringExtensionMarkerOffset, kStringExtensionMarkerSize) !=
      std::string_view(kStringExtensionMarker, kStringExtensionMarkerSize)) {
    return found;
  }
  found.present = true;
  const uint64_t size = bytes.size();
  const uint32_t at = GetLe32(bytes, kStringExtensionPointerOffset);
  if (at < kStringIndexSize || uint64_t{at} + kStringExtensionCountSize > size) {
    found.fault = "its index at byte " + std::to_string(at) +
                  " lies outside the file or in its fixed index";
    return found;
  }
  const uint16_t count = GetLe16(bytes, at);
  const uint64_t entries = uint64_t{at} + kStringExtensionCountSize;
  if (entries + uint64_t{count} * kStringIndexEntrySize > size) {
    found.fault = "its index of " + std::to_string(count) + " entries runs past the file's end";
    return found;
  }
  for (uint16_t i = 0; i < count; ++i) {
    const size_t entry = entries + kStringIndexEntrySize * size_t{i};
    const uint32_t offset = GetLe32(bytes, entry);
    const uint16_t length = GetLe16(bytes, entry + 4);
    if (length > 0 && uint64_t{offset} + length > size) {
      found.fault = "the record of string " + std::to_string(kStringCount + i) +
                    " lies outside the file";
      return found;
    }
  }
  found.intact = true;
  found.indexOffset = at;
  found.count = count;
  return found;
}

void SetStringKeys(std::string_view first, std::string_view second) {
  firstKey = CutTo(first, kKeyMax);
  secondKey = CutTo(second, kKeyMax);
  for (StoredRecord& record : records) record.decoded = false;
}

bool LoadStringIndex(std::string_view name) {
  fileName = CutTo(name, kFileNameMax);
  std::memset(stringIndex, 0, sizeof stringIndex);
  recordsKept = false;
  extensionFault.clear();

  const uint8_t oldAttr = platform::Screen().textAttr;
  platform::TextAttr(kIndexMessageAttr);
  platform::WriteLn("Reading string file table index.");
  platform::WriteLn("Index der String-Datei-Tabelle wird eingelesen.");
  platform::WriteLn();
  platform::TextAttr(oldAttr);

  const bool usable = ReadIndex();
  if (!usable) std::memset(stringIndex, 0, sizeof stringIndex);
  return usable;
}

int FallbackStringCount() {
  int missing = 0;
  for (int n = kStringCount; n < kLangStringNumberEnd; ++n) {
    if (!recordsKept || RecordText(records[n]).empty()) ++missing;
  }
  return missing;
}

const std::string& ExtensionFault() { return extensionFault; }

std::string LanguageString(int n) {
  if (n < 0 || n >= kLangStringNumberEnd) return "";
  if (n >= kStringCount) {
    if (recordsKept && !RecordText(records[n]).empty()) return records[n].text;
    const std::string english = BuiltInEnglish(n);
    return english.empty() ? english : kFallbackMarker + english;
  }
  if (recordsKept) return RecordText(records[n]);
  // Without a usable index every lookup opens the file, so that each use
  // reports a file that cannot be opened.
  platform::FileHandle handle = -1;
  if (!OpenStringFile(&handle)) return "";

  const size_t entry = kStringIndexEntriesOffset + kStringIndexEntrySize * static_cast<size_t>(n);
  const uint32_t offset = GetLe32(stringIndex + entry);
  const uint16_t length = GetLe16(stringIndex + entry + 4);
  int error = 0;
  if (!platform::DosSeek(handle, offset, &error) || length == 0 || firstKey.empty() ||
      secondKey.empty()) {
    CloseQuietly(handle);
    return "";
  }
  std::string text(length < kRecordReadMax ? length : kRecordReadMax, '\0');
  uint32_t done = 0;
  if (!platform::DosRead(handle, text.data(), static_cast<uint32_t>(text.size()), &done,
                         &error)) {
    CloseQuietly(handle);
    return "";
  }
  text.resize(done);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(text.data());
  UnscrambleBlock(bytes, static_cast<uint16_t>(done), firstKey);
  UnscrambleBlock(bytes, static_cast<uint16_t>(done), secondKey);
  const size_t cr = text.find('\r');
  if (cr != std::string::npos) text.erase(cr);
  CloseQuietly(handle);
  return text;
}

// The folder the installed language files lie in, set by the build from its
// install prefix.
#ifndef NETATTACH_LANGUAGE_DIR
#define NETATTACH_LANGUAGE_DIR "/usr/local/share/netattach"
#endif

std::vector<std::string> LanguageFileHintLines() {
  std::string here;
  int error = 0;
  const std::string dosHere = platform::FullPath("");
  if (!platform::ResolveHostPath(dosHere, &here, &error)) here = dosHere;
  const std::string installed = NETATTACH_LANGUAGE_DIR;
  return {std::string(kLanguageFileName) + " was looked for in the current directory, " + here +
              ".",
          "Installed copies: " + installed + "/english/" + kLanguageFileName + " and",
          "  " + installed + "/german/" + kLanguageFileName + "; copy or link one there."};
}

void ShowLanguageFileHint() {
  for (const std::string& line : LanguageFileHintLines()) platform::ConsoleLine(line);
  platform::ConsoleLine("");
}

std::string MonthName(int month) {
  if (month < 1 || month > 12) return "";
  return LanguageString(46 + month);
}

std::string WeekdayName(int weekday) {
  if (weekday >= 1 && weekday <= 6) return LanguageString(58 + weekday);
  if (weekday == 0 || weekday == 7) return LanguageString(65);
  return "";
}

}  // namespace support
