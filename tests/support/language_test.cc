/*
 * Builds string files in memory, loads them and checks the strings, console rows and faults that
 * result. LanguageFile lays out the fixed index and its scrambled records, and ExtendedFile adds a
 * second index with records of its own. The fixture's Load writes the bytes to a file and passes
 * its name to LoadStringIndex, after which LanguageString answers for that load. Keys, loaded
 * strings and screen outlive a single call, so the keys are set before each test and the screen is
 * reset where later rows must be counted from the top.
 */
#include "support/language.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/byte_order.h"
#include "support/hidden_text.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace {

// The two keys have 26 and 50 characters, so they wrap at different positions and a mix-up of the
// two shows in the text.
constexpr std::string_view kFirstKey = "first key of the test file";
constexpr std::string_view kSecondKey = "the second key, which is longer than the first one";

// The record of `text` scrambled as the compiler stores it.
std::string Scrambled(std::string text) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(text.data());
  // The second key goes on first and the first key last, so a reader has to take them off in the
  // opposite order.
  support::ScrambleBlock(bytes, static_cast<uint16_t>(text.size()), kSecondKey);
  support::ScrambleBlock(bytes, static_cast<uint16_t>(text.size()), kFirstKey);
  return text;
}

// A language file as the reader expects it: version, index, and each record
// scrambled with the second key, then the first. `records` maps a string
// number to its stored text; `lengths` overrides an entry's length field.
std::string LanguageFile(const std::map<int, std::string>& records,
                         const std::map<int, uint16_t>& lengths = {}, uint16_t version = 65) {
  // The index starts as zeros, so a number without a record keeps offset 0 and length 0, which
  // means absent.
  std::string file(support::kStringIndexSize, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(file.data());
  support::PutLe16(bytes, version);
  for (const auto& [n, text] : records) {
    // The record is about to be appended, so the current size is its offset from the start of the
    // file.
    const uint32_t offset = static_cast<uint32_t>(file.size());
    file += Scrambled(text);
    // An override changes only the length field. The record itself is still written in full, which
    // lets a test claim fewer bytes than are there.
    const auto length = lengths.count(n) ? lengths.at(n) : static_cast<uint16_t>(text.size());
    const size_t entry = support::kStringIndexEntriesOffset + support::kStringIndexEntrySize * n;
    // The data pointer is fetched again because appending the record may have moved the string's
    // storage, leaving `bytes` dangling.
    support::PutLe32(reinterpret_cast<uint8_t*>(file.data()) + entry, offset);
    support::PutLe16(reinterpret_cast<uint8_t*>(file.data()) + entry + 4, length);
  }
  return file;
}

// LanguageFile with an extension: its index (one entry for each number from
// 66 up to the highest in `extended`, absent numbers with length 0) and its
// records after the fixed records and `padding` bytes.
std::string ExtendedFile(const std::map<int, std::string>& fixed,
                         const std::map<int, std::string>& extended, size_t padding = 0) {
  std::string file = LanguageFile(fixed) + std::string(padding, 'P');
  // The index runs without gaps from number 66 to the highest one given, so a single text for
  // number 68 needs three entries.
  const int entries = extended.empty() ? 0 : extended.rbegin()->first - support::kStringCount + 1;
  const uint32_t indexAt = static_cast<uint32_t>(file.size());
  uint8_t* header = reinterpret_cast<uint8_t*>(file.data());
  // The marker says that an extension exists and the pointer says where its index starts. Both lie
  // inside the fixed header, so the fixed strings keep their places.
  std::memcpy(header + support::kStringExtensionMarkerOffset, support::kStringExtensionMarker,
              support::kStringExtensionMarkerSize);
  support::PutLe32(header + support::kStringExtensionPointerOffset, indexAt);
  // The index gets its full size before any record is placed, because the record offsets below
  // count past it.
  std::string index(support::kStringExtensionCountSize + support::kStringIndexEntrySize * entries,
                    '\0');
  support::PutLe16(reinterpret_cast<uint8_t*>(index.data()), static_cast<uint16_t>(entries));
  std::string records;
  for (const auto& [n, text] : extended) {
    uint8_t* entry = reinterpret_cast<uint8_t*>(index.data()) + support::kStringExtensionCountSize +
                     support::kStringIndexEntrySize * (n - support::kStringCount);
    // Offsets count from the start of the file, not of the extension: the index position, the
    // index size and the records already collected.
    support::PutLe32(entry, static_cast<uint32_t>(indexAt + index.size() + records.size()));
    support::PutLe16(entry + 4, static_cast<uint16_t>(text.size()));
    records += Scrambled(text);
  }
  return file + index + records;
}

// The console rows the reader wrote, trailing blanks removed.
std::vector<std::string> ConsoleRows(int count) {
  std::vector<std::string> rows;
  for (int row = 1; row <= count; ++row) {
    std::string text = platform::ScreenRowText(row);
    // On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole row is
    // erased and an empty string remains.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

// The rows each load attempt writes first. The empty third row is part of the output.
const std::vector<std::string> kReadingLines = {
    "Reading string file table index.", "Index der String-Datei-Tabelle wird eingelesen.", ""};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each test gets a new fixture object and so its own tree. The keys are set again each time
// because a test may have changed them.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { support::SetStringKeys(kFirstKey, kSecondKey); }

  // Replaces TQSTR.DAT and loads it, so a test can call this several times to see one file take
  // over from another.
  bool Load(const std::string& bytes) {
    tree.WriteFile("TQSTR.DAT", bytes);
    return support::LoadStringIndex("TQSTR.DAT");
  }

  TempTree tree;
};

TEST_F(LanguageTest, ReadsEveryStringItHolds) {
  std::map<int, std::string> records;
  // The trailing 0x81 checks that a character above 127 comes through unscrambling unchanged.
  for (int n = 0; n < support::kStringCount; ++n)
    records[n] = "String " + std::to_string(n) + " \x81";
  ASSERT_TRUE(Load(LanguageFile(records)));
  // The fourth row must be blank: a successful load writes nothing after the reading lines.
  EXPECT_EQ(ConsoleRows(4), Joined(kReadingLines, {""}));
  for (int n = 0; n < support::kStringCount; ++n)
    EXPECT_EQ(support::LanguageString(n), records[n]) << n;
  // Numbers just outside the known range at either end give an empty text rather than a marked
  // one.
  EXPECT_EQ(support::LanguageString(support::kLangStringNumberEnd), "");
  EXPECT_EQ(support::LanguageString(-1), "");
}

// A file without the extension (every file of the older form): the numbers
// from 66 on show the built-in English, marked; the fixed ones are the file's.
TEST_F(LanguageTest, FileOfTheOlderFormShowsNewNumbersInMarkedEnglish) {
  ASSERT_TRUE(Load(LanguageFile({{1, "Meldungen"}, {65, "Sonntag"}})));
  EXPECT_EQ(support::LanguageString(1), "Meldungen");
  EXPECT_EQ(support::LanguageString(65), "Sonntag");
  EXPECT_EQ(support::LanguageString(support::kLangFatalStop), "[en] Run stopped by");
  EXPECT_EQ(support::LanguageString(support::kLangSentFileKept), "[en] Sent file kept");
  for (int n = support::kStringCount; n < support::kLangStringNumberEnd; ++n) {
    const std::string text = support::LanguageString(n);
    EXPECT_EQ(text.substr(0, 5), "[en] ") << n;
    // The marker takes 5 characters, so a longer text proves that something follows it. The limit
    // of 53 includes the marker and leaves 48 for the English.
    EXPECT_GT(text.size(), 5u) << n << ": every number has a built-in English text";
    EXPECT_LE(text.size(), 53u) << n << ": fits the message window";
  }
  // The count covers the new numbers only. Fixed numbers missing from this file, such as 2, do not
  // add to it.
  EXPECT_EQ(support::FallbackStringCount(), support::kLangStringNumberEnd - support::kStringCount);
}

TEST_F(LanguageTest, ExtendedFileGivesEveryNumberItHolds) {
  std::map<int, std::string> fixed, extended;
  for (int n = 0; n < support::kStringCount; ++n) fixed[n] = "Fixed " + std::to_string(n);
  for (int n = support::kStringCount; n < support::kLangStringNumberEnd; ++n) {
    extended[n] = "New " + std::to_string(n);
  }
  ASSERT_TRUE(Load(ExtendedFile(fixed, extended)));
  for (int n = 0; n < support::kStringCount; ++n)
    EXPECT_EQ(support::LanguageString(n), fixed[n]) << n;
  for (int n = support::kStringCount; n < support::kLangStringNumberEnd; ++n) {
    EXPECT_EQ(support::LanguageString(n), extended[n]) << n;
  }
  EXPECT_EQ(support::FallbackStringCount(), 0);

  // One not held (absent entry, empty text, a text that a CR empties, an
  // index that ends before it) falls back; a number this build does not
  // know is left alone.
  ASSERT_TRUE(
      Load(ExtendedFile(fixed, {{support::kLangFatalStop, ""},
                                {support::kLangCannotRead, "Nicht lesbar"},
                                {support::kLangSemaphoreStuck, "\rhidden"},
                                {support::kLangStringNumberEnd + 3, "from a later build"}})));
  EXPECT_EQ(support::LanguageString(support::kLangFatalStop), "[en] Run stopped by");
  EXPECT_EQ(support::LanguageString(support::kLangCannotRead), "Nicht lesbar");
  EXPECT_EQ(support::LanguageString(support::kLangSemaphoreStuck), "[en] Semaphore stuck");
  // The index reaches past this number, but the file gives it no text, so its entry has length 0.
  EXPECT_EQ(support::LanguageString(support::kLangLinkRefused),
            "[en] Link of another user refused");
  EXPECT_EQ(support::LanguageString(support::kLangStringNumberEnd + 3), "");
  // Only kLangCannotRead has a usable text here. The number from beyond this build is not
  // subtracted.
  EXPECT_EQ(support::FallbackStringCount(),
            support::kLangStringNumberEnd - support::kStringCount - 1);

  ASSERT_TRUE(Load(ExtendedFile(fixed, {{support::kLangFatalStop, "Abbruch durch"}})));
  EXPECT_EQ(support::LanguageString(support::kLangFatalStop), "Abbruch durch");
  EXPECT_EQ(support::LanguageString(support::kLangCannotRead), "[en] Cannot read")
      << "past the index's count";
}

// A damaged extension is not read at all: the fixed strings are the file's,
// every new number falls back, and the load still succeeds.
TEST_F(LanguageTest, DamagedExtensionIsTreatedAsAbsent) {
  const std::map<int, std::string> fixed = {{1, "Meldungen"}};
  const std::map<int, std::string> extended = {{support::kLangFatalStop, "Abbruch durch"},
                                               {support::kLangCannotRead, "Nicht lesbar"}};
  const std::string good = ExtendedFile(fixed, extended);
  // The padding of 40000 bytes puts the extension behind the 32768 bytes that a load reads.
  const std::string farAway = ExtendedFile(fixed, extended, 40000);
  // The positions are read back from the built file, so the damage below hits the intended fields
  // even if the layout before them grows.
  const size_t indexAt = support::GetLe32(good, support::kStringExtensionPointerOffset);
  const size_t firstEntry = indexAt + support::kStringExtensionCountSize;
  const size_t secondEntry = firstEntry + support::kStringIndexEntrySize;
  // `good` with the number at `at` (`width` bytes) set to `value`.
  const auto with = [&](size_t at, uint32_t value, size_t width) {
    // Works on a copy, so each case carries one fault and `good` stays whole for the last load.
    std::string bytes = good;
    uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data()) + at;
    if (width == 4) {
      support::PutLe32(p, value);
    } else {
      support::PutLe16(p, static_cast<uint16_t>(value));
    }
    return bytes;
  };
  // An index at the last byte leaves no room for its two-byte count. An offset of 0xFFFFFFFF plus
  // a length of 13 would be 12 in 32-bit arithmetic and look valid, so the range check must not
  // wrap. The length of 13 is one more than "Nicht lesbar" has.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"index past the end", with(support::kStringExtensionPointerOffset, good.size(), 4)},
      {"index at the last byte", with(support::kStringExtensionPointerOffset, good.size() - 1, 4)},
      {"index far past the end", with(support::kStringExtensionPointerOffset, 0xFFFFFFF0u, 4)},
      {"index inside the fixed index", with(support::kStringExtensionPointerOffset, 500, 4)},
      {"count too big", with(indexAt, 6, 2)},
      {"count 65535", with(indexAt, 0xFFFF, 2)},
      {"record offset past the end", with(secondEntry, good.size() + 1, 4)},
      {"record offset wraps", with(firstEntry, 0xFFFFFFFFu, 4)},
      {"record length past the end", with(secondEntry + 4, 13, 2)},
      {"file cut inside a record", good.substr(0, good.size() - 1)},
      {"file cut inside the index", good.substr(0, firstEntry + 3)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Load(c.bytes)) << c.name;
    EXPECT_EQ(support::LanguageString(1), "Meldungen") << c.name;
    EXPECT_EQ(support::LanguageString(support::kLangFatalStop), "[en] Run stopped by") << c.name;
    // One bad entry discards the whole extension: this text falls back even where only the other
    // entry was damaged.
    EXPECT_EQ(support::LanguageString(support::kLangCannotRead), "[en] Cannot read") << c.name;
    // The same bytes are checked directly. A damaged extension still counts as present, and the
    // load must report the same fault as this check.
    const support::StringExtension found = support::FindStringExtension(c.bytes);
    EXPECT_TRUE(found.present) << c.name;
    EXPECT_NE(found.fault, "") << c.name;
    EXPECT_EQ(support::ExtensionFault(), found.fault) << c.name;
  }
  // An extension beyond the file's one read is not read by itself, although
  // it is whole.
  ASSERT_TRUE(Load(farAway));
  EXPECT_EQ(support::LanguageString(1), "Meldungen");
  EXPECT_EQ(support::LanguageString(support::kLangCannotRead), "[en] Cannot read");
  // Given all the bytes, the check finds nothing wrong, so the fault comes only from the limit on
  // the load.
  EXPECT_TRUE(support::FindStringExtension(farAway).intact);
  EXPECT_NE(support::ExtensionFault().find("does not lie within the file's first 32768 bytes"),
            std::string::npos)
      << support::ExtensionFault();

  // Loading a whole file after the damaged ones shows that the fault text belongs to the latest
  // load and is cleared.
  ASSERT_TRUE(Load(good));
  EXPECT_EQ(support::LanguageString(support::kLangCannotRead), "Nicht lesbar");
  EXPECT_EQ(support::ExtensionFault(), "");
  EXPECT_FALSE(support::FindStringExtension(LanguageFile(fixed)).present);
}

// A string already asked for follows the keys and the file in force: new
// keys unscramble the kept record again, a file loaded anew gives its own text.
TEST_F(LanguageTest, StringsFollowNewKeysAndANewFile) {
  ASSERT_TRUE(Load(LanguageFile({{7, "Sending"}})));
  ASSERT_EQ(support::LanguageString(7), "Sending");
  // The same keys in exchanged roles must not give the text back, so their order matters.
  support::SetStringKeys(kSecondKey, kFirstKey);
  const std::string swapped = support::LanguageString(7);
  EXPECT_NE(swapped, "Sending");
  EXPECT_FALSE(swapped.empty());
  // With the right keys back the text returns without another load, so the kept record is still in
  // its scrambled form.
  support::SetStringKeys(kFirstKey, kSecondKey);
  EXPECT_EQ(support::LanguageString(7), "Sending");
  ASSERT_TRUE(Load(LanguageFile({{7, "Written"}})));
  EXPECT_EQ(support::LanguageString(7), "Written");
}

TEST_F(LanguageTest, IndexMessagesInYellowThenTheOldColour) {
  // A colour other than yellow is set first, so that both the change for the messages and the
  // return to the old colour can be seen.
  platform::TextAttr(0x1F);
  ASSERT_TRUE(Load(LanguageFile({})));
  EXPECT_EQ(platform::Screen().cells[0][0].attr, 14);
  EXPECT_EQ(platform::Screen().textAttr, 0x1F);
}

TEST_F(LanguageTest, RecordsAreCutAsTheReaderReadsThem) {
  const std::string longText(300, 'L');
  const std::map<int, std::string> records = {
      {1, longText}, {2, "Ready\r\nmore"}, {3, "no length"}, {4, "Truncated"}, {5, "\rhidden"}};
  // Number 3 claims length 0 and number 4 claims 5, although both records are complete in the
  // file.
  std::string file = LanguageFile(records, {{3, 0}, {4, 5}});
  ASSERT_TRUE(Load(file));
  // A string holds at most 255 characters, so the last 45 of the 300 are dropped.
  EXPECT_EQ(support::LanguageString(1), std::string(255, 'L')) << "a 300-byte record";
  EXPECT_EQ(support::LanguageString(2), "Ready") << "a record with CR LF";
  EXPECT_EQ(support::LanguageString(3), "") << "length 0";
  EXPECT_EQ(support::LanguageString(4), "Trunc") << "a shorter length gives a prefix";
  EXPECT_EQ(support::LanguageString(5), "") << "CR first";
  EXPECT_EQ(support::LanguageString(6), "") << "absent entry";

  // A record running past the end of the file yields the bytes that are there.
  std::string shortened = LanguageFile({{9, "End of file"}});
  // Removing 4 of the 11 bytes leaves "End of " with its blank. A fixed record may be cut like
  // this, whereas a cut record in the extension discards the extension.
  shortened.resize(shortened.size() - 4);
  ASSERT_TRUE(Load(shortened));
  EXPECT_EQ(support::LanguageString(9), "End of ");
}

TEST_F(LanguageTest, MonthAndWeekdayNames) {
  std::map<int, std::string> records;
  // Months take numbers 47 to 58 and weekdays 59 to 65. Month 12 is 47 + 11 = 58, and Sunday comes
  // last at 65, reached by both 0 and 7.
  for (int n = 47; n <= 65; ++n) records[n] = "N" + std::to_string(n);
  ASSERT_TRUE(Load(LanguageFile(records)));
  EXPECT_EQ(support::MonthName(1), "N47");
  EXPECT_EQ(support::MonthName(12), "N58");
  EXPECT_EQ(support::MonthName(0), "");
  EXPECT_EQ(support::MonthName(13), "");
  EXPECT_EQ(support::WeekdayName(1), "N59");
  EXPECT_EQ(support::WeekdayName(6), "N64");
  EXPECT_EQ(support::WeekdayName(0), "N65") << "Sunday";
  EXPECT_EQ(support::WeekdayName(7), "N65");
  EXPECT_EQ(support::WeekdayName(8), "");
}

TEST_F(LanguageTest, UnusableFilesReportedAndEveryStringEmpty) {
  const std::map<int, std::string> records = {{1, "Messages"}, {21, "Reading"}};
  const std::string good = LanguageFile(records);
  // `lines` holds what follows the reading lines. Version 321 is stored as the bytes 65 and 1, so
  // it is refused only if both bytes are compared.
  const struct {
    const char* name;
    std::string bytes;  // empty: no file at all
    std::vector<std::string> lines;
  } cases[] = {
      {"missing file",
       "",
       {"Error #2 opening string file \"TQSTR.DAT\".",
        "Fehler #2 beim Oeffnen der Datei \"TQSTR.DAT\".", "",
        "Unable to open string file for reading (\"TQSTR.DAT\")",
        "Die String-Datei (\"TQSTR.DAT\") kann nicht zum Lesen geoeffnet werden.", ""}},
      {"595 bytes", good.substr(0, 595), {"Error reading string file (\"TQSTR.DAT\")", ""}},
      {"version 321 (first byte 65)",
       LanguageFile(records, {}, 321),
       {"String file outdated (\"TQSTR.DAT\")", "Recompile string file.", ""}},
  };
  for (const auto& c : cases) {
    platform::ResetScreen();
    // The file of the previous case must be gone before a case without one. Removing a file that
    // does not exist is no error.
    std::filesystem::remove(tree.Host("TQSTR.DAT"));
    if (!c.bytes.empty()) tree.WriteFile("TQSTR.DAT", c.bytes);
    EXPECT_FALSE(support::LoadStringIndex("TQSTR.DAT")) << c.name;
    EXPECT_EQ(ConsoleRows(static_cast<int>(3 + c.lines.size())), Joined(kReadingLines, c.lines))
        << c.name;
    if (!c.bytes.empty()) {
      // A good file put in place after the failed load does not repair it: the strings stay empty
      // until the index is loaded again.
      tree.WriteFile("TQSTR.DAT", good);
      EXPECT_EQ(support::LanguageString(1), "") << c.name << ": the index is all zeros";
      EXPECT_EQ(support::LanguageString(21), "") << c.name;
    }
  }
}

TEST_F(LanguageTest, RecordsReadOnceWhenTheIndexIsLoaded) {
  ASSERT_TRUE(Load(LanguageFile({{16, "Sending file"}, {17, "Done"}})));
  // With the file gone, a lookup that went back to the disk would fail and write an error on the
  // freshly reset screen.
  std::filesystem::remove(tree.Host("TQSTR.DAT"));
  platform::ResetScreen();
  EXPECT_EQ(support::LanguageString(16), "Sending file") << "the file is not opened again";
  EXPECT_EQ(support::LanguageString(17), "Done");
  EXPECT_EQ(ConsoleRows(2), std::vector<std::string>({"", ""})) << "nothing reported";

  // Loading another file replaces every record.
  ASSERT_TRUE(Load(LanguageFile({{17, "Fertig"}})));
  // Number 16 is absent from the new file, so its old text must not survive from the load before.
  EXPECT_EQ(support::LanguageString(16), "");
  EXPECT_EQ(support::LanguageString(17), "Fertig");
}

TEST_F(LanguageTest, RecordThatCannotBeReadGivesTheEmptyText) {
  // The index read succeeds, every record read after it fails.
  platform::PlannedReadIoFault() = {"TQSTR.DAT", EIO, 1};
  const bool loaded = Load(LanguageFile({{16, "Sending file"}}));
  // The planned fault is cleared before the assertion, because a failing ASSERT_TRUE leaves the
  // test at once and would keep the fault active.
  platform::PlannedReadIoFault() = platform::PlannedReadFault();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(ConsoleRows(4), Joined(kReadingLines, {""})) << "the index itself was read";
  EXPECT_EQ(support::LanguageString(16), "");
  EXPECT_EQ(support::LanguageString(support::kLangFatalStop), "[en] Run stopped by");
}

TEST_F(LanguageTest, WithoutAUsableIndexEachLookupReportsTheOpenError) {
  EXPECT_FALSE(support::LoadStringIndex("TQSTR.DAT"));
  // Clears the rows of the failed load, so only what the lookups write is counted.
  platform::ResetScreen();
  EXPECT_EQ(support::LanguageString(16), "");
  EXPECT_EQ(support::LanguageString(16), "");
  EXPECT_EQ(support::LanguageString(support::kLangFatalStop), "[en] Run stopped by")
      << "without opening the file";
  const std::vector<std::string> openLines = {
      "Error #2 opening string file \"TQSTR.DAT\".",
      "Fehler #2 beim Oeffnen der Datei \"TQSTR.DAT\".", ""};
  // Two lookups of number 16 give two blocks of three rows. The blank seventh row shows that the
  // lookup of kLangFatalStop wrote nothing.
  EXPECT_EQ(ConsoleRows(7), Joined(Joined(openLines, openLines), {""}))
      << "each lookup reports the open error";
}

TEST_F(LanguageTest, NameCutTo79) {
  EXPECT_FALSE(support::LoadStringIndex(std::string(100, 'N')));
  // The 100-character name is cut to 79. With 30 characters before it and 2 after, the line has
  // 111, filling row 4 with 80 and leaving 31 for row 5.
  const std::string line = "Error #2 opening string file \"" + std::string(79, 'N') + "\".";
  const std::vector<std::string> rows = ConsoleRows(5);
  EXPECT_EQ(rows[3] + rows[4], line) << "the line wraps at column 80";
}

}  // namespace
