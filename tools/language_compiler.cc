/*
 * Converts language sources to scrambled language files and back. Compiling first reads every
 * line, collecting texts by number and a message for each refused line, and lays out the file only
 * when there are no messages. Dumping walks the same two indexes and undoes the two scrambling
 * passes in reverse order. The command line makes the program key available, reveals both string
 * keys, reads the input whole and opens the output only once compilation has succeeded, so a
 * refused source leaves an older output untouched.
 */
#include "language_compiler.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/dos_names.h"
#include "support/byte_order.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace {

constexpr int kNumberDigitsMax = 5;  // enough to tell the numbers in use from anything else
// A stored length above this is cut to it when a file is dumped, so a dumped text never exceeds
// 255 bytes in code page 437.
constexpr size_t kRecordReadMax = 255;
// Written to the file as a 16-bit count, so it has to stay below 65536.
constexpr int kExtensionCount = support::kLangStringNumberEnd - support::kStringCount;

std::string LineMessage(std::string_view sourceName, size_t lineNumber, std::string_view what) {
  return std::string(sourceName) + ":" + std::to_string(lineNumber) + ": " + std::string(what);
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t Utf8SequenceLength(std::string_view text) {
  // `text` must not be empty, because its first byte is read before any length check. WhyNotCp437
  // calls this only while bytes are left.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length;
  uint32_t code;
  if (lead < 0x80) return 1;
  // The lead bytes C0 and C1 are left out, since they could only spell codes below 0x80, which
  // have a one-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits. For E2 82 AC the code goes from 0x2 to 0x82 and then to
    // 0x20AC.
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Refuses codes written longer than needed, surrogates and codes past the end of Unicode. E0 9F
  // BF, for example, gives 0x7FF, which fits in two bytes, and F4 90 80 80 gives 0x110000.
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return length;
}

// Gives the "U+20AC" form of one sequence. It checks nothing itself and relies on
// Utf8SequenceLength having accepted the sequence.
std::string CodePointText(std::string_view sequence) {
  uint32_t code = static_cast<uint8_t>(sequence[0]);
  if (sequence.size() > 1) {
    // Keeps the code bits of the lead byte: the shift leaves 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    code &= 0xFFu >> (sequence.size() + 1);
    for (size_t i = 1; i < sequence.size(); ++i) {
      code = code << 6 | (static_cast<uint8_t>(sequence[i]) & 0x3F);
    }
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
  return hex;
}

// Says what in the UTF-8 `text` has no code page 437 form (for a refusal).
std::string WhyNotCp437(std::string_view text) {
  // Called only after the whole text failed to convert. It tries the characters one at a time to
  // find the first that fails, and the last return covers a text whose characters all convert
  // alone.
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = Utf8SequenceLength(text.substr(at));
    if (length == 0) {
      // Positions count from 1: in "caf" followed by a broken sequence the message says byte 4.
      return "the text is not valid UTF-8 (byte " + std::to_string(at + 1) + " of the text)";
    }
    const std::string_view sequence = text.substr(at, length);
    std::string ignored;
    if (!platform::Utf8ToCp437(sequence, &ignored)) {
      return "character " + CodePointText(sequence) + " \"" + std::string(sequence) +
             "\" has no code page 437 form";
    }
    at += length;
  }
  return "the text cannot be converted to code page 437";
}

// Appends the index entry of `text` to `*index` and its scrambled record to
// `*records`, which start at byte `recordsAt` of the file. An empty text gets
// offset 0 and length 0.
void AppendRecord(const std::string& text, size_t recordsAt, std::string_view firstKey,
                  std::string_view secondKey, std::string* index, std::string* records) {
  // The offset is taken before the record is appended, so it points at the first byte of the new
  // record. With `recordsAt` 596 and one byte already in `*records` it is 597.
  const uint32_t offset = text.empty() ? 0 : static_cast<uint32_t>(recordsAt + records->size());
  support::AppendLe32(index, offset);
  support::AppendLe16(index, static_cast<uint16_t>(text.size()));
  index->push_back('\0');
  std::string record = text;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record.data());
  // The second key goes on first and the first key last, so a reader must take them off starting
  // with the first. Swapping the two calls would change the file's bytes.
  support::ScrambleBlock(bytes, static_cast<uint16_t>(record.size()), secondKey);
  support::ScrambleBlock(bytes, static_cast<uint16_t>(record.size()), firstKey);
  *records += record;
}

// The source line of the record at `offset` with `length` in `file`, for
// string `n`; empty when its text is.
std::string DumpedLine(std::string_view file, int n, uint32_t offset, uint16_t length,
                       std::string_view firstKey, std::string_view secondKey) {
  // The offset comes from the file and may be anything; substr would throw for one past the end. A
  // record that starts inside the file but runs over its end is cut short by substr.
  if (length == 0 || offset >= file.size()) return "";
  std::string text(file.substr(offset, length < kRecordReadMax ? length : kRecordReadMax));
  uint8_t* bytes = reinterpret_cast<uint8_t*>(text.data());
  support::UnscrambleBlock(bytes, static_cast<uint16_t>(text.size()), firstKey);
  support::UnscrambleBlock(bytes, static_cast<uint16_t>(text.size()), secondKey);
  // A carriage return ends the text for a reader, so whatever follows it in the record is dropped.
  const size_t cr = text.find('\r');
  if (cr != std::string::npos) text.erase(cr);
  if (text.empty()) return "";
  return std::to_string(n) + " " + platform::Cp437ToUtf8(text) + "\n";
}

// An empty line counts as blank too, which lets the compile loop look at line[0] straight after
// this test.
bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file is not an error: copying nothing sets the fail state on `content`, not on `in`,
  // and the result is an empty string.
  if (in.bad()) return false;
  *bytes = content.str();
  return true;
}

}  // namespace

bool CompileLanguageSource(std::string_view source, std::string_view sourceName,
                           std::string_view firstKey, std::string_view secondKey,
                           std::string* file, std::vector<std::string>* errors) {
  errors->clear();
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);

  // Indexed by string number, so the order of the source lines has no effect on the file. Numbers
  // that are not given stay empty and are stored as absent.
  std::string texts[support::kLangStringNumberEnd];
  bool given[support::kLangStringNumberEnd] = {};
  size_t lineNumber = 0;
  while (!source.empty()) {
    ++lineNumber;
    const size_t lf = source.find('\n');
    // Without a further line feed `lf` is npos and the line is the whole rest, so the last line
    // needs no line end.
    std::string_view line = source.substr(0, lf);
    source.remove_prefix(lf == std::string_view::npos ? source.size() : lf + 1);
    // Takes off one carriage return, the one of a CR LF line end. One that is left over stays in
    // the text and is refused below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlankLine(line) || line[0] == '#') continue;

    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits == 0 || (digits < line.size() && line[digits] != ' ')) {
      errors->push_back(LineMessage(sourceName, lineNumber,
                                    "malformed line: expected a string number, a blank "
                                    "and the text"));
      continue;
    }
    const std::string_view numberText = line.substr(0, digits);
    int number = 0;
    // Stops after five digits, at most 99999, so `number` cannot overflow. Longer numbers are
    // refused just below by their digit count, leading zeros included: 00001 is string 1, but
    // 000001 is refused.
    for (size_t i = 0; i < digits && i < kNumberDigitsMax; ++i) {
      number = number * 10 + (numberText[i] - '0');
    }
    if (digits > kNumberDigitsMax || number >= support::kLangStringNumberEnd) {
      errors->push_back(LineMessage(sourceName, lineNumber,
                                    "string number " + std::string(numberText) +
                                        " is outside 0.." +
                                        std::to_string(support::kLangStringNumberEnd - 1)));
      continue;
    }
    if (given[number]) {
      errors->push_back(LineMessage(sourceName, lineNumber,
                                    "string " + std::to_string(number) + " is given twice"));
      continue;
    }
    // Marked before the text is checked, so a second line with this number is reported as a repeat
    // even when the first was refused for its text.
    given[number] = true;

    // Skips exactly one blank. For "5 " the rest is empty, which substr allows at the very end of
    // the line.
    const std::string_view text = digits < line.size() ? line.substr(digits + 1) : "";
    if (text.find('\r') != std::string_view::npos) {
      errors->push_back(LineMessage(sourceName, lineNumber,
                                    "a carriage return inside the text would end it"));
      continue;
    }
    std::string converted;
    if (!platform::Utf8ToCp437(text, &converted)) {
      errors->push_back(LineMessage(sourceName, lineNumber, WhyNotCp437(text)));
      continue;
    }
    // Checked after the conversion, because the limit is on stored bytes: 255 two-byte UTF-8
    // characters can still fit.
    if (converted.size() > support::kShortTextMax) {
      errors->push_back(LineMessage(sourceName, lineNumber,
                                    "the text has " + std::to_string(converted.size()) +
                                        " bytes in code page 437, at most 255 are allowed"));
      continue;
    }
    texts[number] = converted;
  }
  // `*file` is left as it was when any line was refused.
  if (!errors->empty()) return false;

  // The fixed index and its records, then the extension's index and records.
  std::string fixedIndex;
  std::string fixedRecords;
  for (int n = 0; n < support::kStringCount; ++n) {
    // The fixed records start right after the header and the 66 entries: 134 + 66 * 7 = 596.
    AppendRecord(texts[n], support::kStringIndexSize, firstKey, secondKey, &fixedIndex,
                 &fixedRecords);
  }
  const size_t extensionAt = support::kStringIndexSize + fixedRecords.size();
  // The extension's index has a fixed size, so the place of its records is known before the first
  // entry is written. With three bytes of fixed records the extension is at 599 and its records at
  // 599 + 2 + 7 * kExtensionCount.
  const size_t extensionRecordsAt = extensionAt + support::kStringExtensionCountSize +
                                    support::kStringIndexEntrySize * kExtensionCount;
  std::string extensionIndex;
  support::AppendLe16(&extensionIndex, static_cast<uint16_t>(kExtensionCount));
  std::string extensionRecords;
  for (int n = support::kStringCount; n < support::kLangStringNumberEnd; ++n) {
    AppendRecord(texts[n], extensionRecordsAt, firstKey, secondKey, &extensionIndex,
                 &extensionRecords);
  }

  std::string header;
  support::AppendLe16(&header, support::kStringFileVersion);
  header.append(support::kStringExtensionMarker, support::kStringExtensionMarkerSize);
  support::AppendLe32(&header, static_cast<uint32_t>(extensionAt));
  // Pads the ten bytes written so far with zeros up to byte 134, where the entries begin.
  header.append(support::kStringIndexEntriesOffset - header.size(), '\0');
  *file = header + fixedIndex + fixedRecords + extensionIndex + extensionRecords;
  return true;
}

bool DumpLanguageFile(std::string_view file, std::string_view fileName, std::string_view firstKey,
                      std::string_view secondKey, std::string* source, std::string* error) {
  source->clear();
  // Past this check the fixed index can be read without further bounds checks: the last entry
  // starts at 134 + 65 * 7 = 589 and ends at 596.
  if (file.size() < support::kStringIndexSize) {
    *error = std::string(fileName) + ": too short for a language file (" +
             std::to_string(file.size()) + " bytes, the index alone has 596)";
    return false;
  }
  const uint16_t version = support::GetLe16(file, 0);
  if (version != support::kStringFileVersion) {
    *error = std::string(fileName) + ": language file version " + std::to_string(version) +
             ", expected 65";
    return false;
  }
  // From here on the result is true, and a non-empty `*error` is only a warning about the
  // extension.
  error->clear();
  for (int n = 0; n < support::kStringCount; ++n) {
    const size_t entry = support::kStringIndexEntriesOffset +
                         support::kStringIndexEntrySize * static_cast<size_t>(n);
    *source += DumpedLine(file, n, support::GetLe32(file, entry), support::GetLe16(file, entry + 4),
                          firstKey, secondKey);
  }
  const support::StringExtension extension = support::FindStringExtension(file);
  if (extension.present && !extension.intact) {
    *error = std::string(fileName) + ": the extension (strings from " +
             std::to_string(support::kStringCount) +
             " on) is damaged and not read: " + extension.fault;
  }
  // Ends the dump with the fixed strings when the extension is absent or damaged; only an intact
  // one has its entries read.
  if (!extension.intact) return true;
  for (int i = 0; i < extension.count; ++i) {
    const size_t entry = extension.indexOffset + support::kStringExtensionCountSize +
                         support::kStringIndexEntrySize * static_cast<size_t>(i);
    *source += DumpedLine(file, support::kStringCount + i, support::GetLe32(file, entry),
                          support::GetLe16(file, entry + 4), firstKey, secondKey);
  }
  return true;
}

int RunStringsTool(int argc, char** argv) {
  const std::string usage =
      "usage: netattach-strings compile SOURCE OUTPUT\n"
      "       netattach-strings dump FILE\n";
  const std::string command = argc > 1 ? argv[1] : "";
  const bool compile = command == "compile" && argc == 4;
  const bool dump = command == "dump" && argc == 3;
  if (!compile && !dump) {
    std::cerr << usage;
    return 1;
  }

  // Has to come before the two calls below, which need the program key to reveal the string keys.
  support::InstallProgramKey(support::ProgramKey);
  const std::string firstKey = support::RevealHiddenText(support::FirstStringKey);
  const std::string secondKey = support::RevealHiddenText(support::SecondStringKey);

  const std::string inputName = argv[2];
  std::string input;
  if (!ReadWholeFile(inputName, &input)) {
    std::cerr << inputName << ": cannot be read\n";
    return 1;
  }

  if (dump) {
    std::string source, error;
    if (!DumpLanguageFile(input, inputName, firstKey, secondKey, &source, &error)) {
      std::cerr << error << "\n";
      return 1;
    }
    if (!error.empty()) std::cerr << error << "\n";
    std::cout << source;
    // Flushing here makes a failed write show in the stream's state, which then decides the exit
    // status.
    std::cout.flush();
    return std::cout ? 0 : 1;
  }

  std::string file;
  std::vector<std::string> errors;
  if (!CompileLanguageSource(input, inputName, firstKey, secondKey, &file, &errors)) {
    for (const std::string& message : errors) std::cerr << message << "\n";
    return 1;
  }
  const std::string outputName = argv[3];
  {
    std::ofstream out(outputName, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(file.data(), static_cast<std::streamsize>(file.size()));
      // Closing writes out what is still buffered, so a full disk may show only now; the stream is
      // tested after it for that reason.
      out.close();
    }
    if (out) return 0;
  }
  std::error_code ignored;
  // Removes what a failed write may have left, so that no partial language file stays behind. The
  // stream is already closed by the end of its block, and an error in removing is ignored because
  // the failure is reported anyway.
  std::filesystem::remove(outputName, ignored);
  std::cerr << outputName << ": cannot be written\n";
  return 1;
}
