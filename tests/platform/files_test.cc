#include "platform/fault_plans.h"
#include "platform/files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/process_identity.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

struct Found {
  std::string name;
  uint8_t attr;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.name << "/" << static_cast<int>(f.attr);
}

// Every entry a search for `pattern` with `mask` finds, in order.
std::vector<Found> Search(std::string_view pattern, uint8_t mask) {
  std::vector<Found> found;
  DosSearch search;
  DosDirEntry entry;
  int error = 0;
  for (bool more = DosFindFirst(pattern, mask, &search, &entry, &error); more;
       more = DosFindNext(&search, &entry, &error)) {
    found.push_back({entry.name, entry.attr});
  }
  EXPECT_TRUE(error == kDosNoMoreFiles || error == 0) << pattern << ": error " << error;
  return found;
}

std::vector<std::string> Names(const std::vector<Found>& found) {
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  return names;
}

// The whole content of DOS file `path`, opened read-only.
std::string ReadDos(std::string_view path) {
  FileHandle handle = -1;
  int error = 0;
  if (!DosOpen(path, kOpenRead, &handle, &error)) return "<error " + std::to_string(error) + ">";
  std::string content(4096, '\0');
  uint32_t done = 0;
  EXPECT_TRUE(DosRead(handle, content.data(), 4096, &done, &error));
  EXPECT_TRUE(DosClose(handle, &error));
  content.resize(done);
  return content;
}

void WriteDos(FileHandle handle, std::string_view bytes) {
  uint32_t done = 0;
  int error = 0;
  ASSERT_TRUE(DosWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &done, &error));
  ASSERT_EQ(done, bytes.size());
}

void CloseDos(FileHandle handle) {
  int error = 0;
  ASSERT_TRUE(DosClose(handle, &error)) << error;
}

// The error of opening `path` with `mode` (0 when it opens).
int OpenError(std::string_view path, uint8_t mode) {
  FileHandle handle = -1;
  int error = 0;
  if (DosOpen(path, mode, &handle, &error)) {
    DosClose(handle, &error);
    return 0;
  }
  return error;
}

class Files : public ::testing::Test {
 protected:
  void TearDown() override { PlannedIoFault() = PlannedFault(); }
  TempTree tree;
};

TEST_F(Files, MixedCaseHostNamesAreFoundAndKept) {
  tree.WriteFile("NetMail/ReadMe.Txt", "hello");
  EXPECT_EQ(ReadDos("C:\\NETMAIL\\README.TXT"), "hello");
  EXPECT_EQ(ReadDos("netmail/readme.txt"), "hello");
  std::string host;
  int error = 0;
  ASSERT_TRUE(ResolveHostPath("C:\\NETMAIL\\README.TXT", &host, &error));
  EXPECT_EQ(host, tree.Host("NetMail/ReadMe.Txt"));
  EXPECT_EQ(Names(Search("C:\\NETMAIL\\*.*", 63)), std::vector<std::string>{"README.TXT"});

  // Writing an existing file keeps its host name.
  FileHandle handle = -1;
  ASSERT_TRUE(DosOpen("C:\\NETMAIL\\README.TXT", kOpenReadWrite, &handle, &error));
  WriteDos(handle, "again");
  CloseDos(handle);
  EXPECT_EQ(tree.ReadFile("NetMail/ReadMe.Txt"), "again");
  EXPECT_FALSE(tree.Exists("NetMail/readme.txt"));
}

TEST_F(Files, NewFilesAreCreatedInLowerCase) {
  tree.MakeDir("NetMail");
  FileHandle handle = -1;
  int error = 0;
  bool untrustedLink = false;
  ASSERT_TRUE(DosOpenAppend("C:\\NETMAIL\\17.MSG", &handle, &error, &untrustedLink)) << error;
  WriteDos(handle, "message");
  CloseDos(handle);
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\CAF\x82.MSG", "", &error)) << error;

  std::vector<std::string> onHost;
  for (const auto& item : fs::directory_iterator(tree.Host("NetMail"))) {
    onHost.push_back(item.path().filename().string());
  }
  std::sort(onHost.begin(), onHost.end());
  EXPECT_EQ(onHost, (std::vector<std::string>{"17.msg", "caf\xc3\xa9.msg"}));
  EXPECT_EQ(tree.ReadFile("NetMail/17.msg"), "message");
  EXPECT_EQ(ReadDos("C:\\NETMAIL\\17.MSG"), "message");
}

// A new host name with a leading dot would be a hidden entry standing for the
// name after the dot, here the folder NM itself.
TEST_F(Files, NamesBeginningWithADotAreNeverCreated) {
  tree.MakeDir("nm");
  FileHandle handle = -1;
  int error = 0;
  bool untrustedLink = false;
  EXPECT_FALSE(DosOpenAppend("C:\\.NM", &handle, &error, &untrustedLink));
  EXPECT_EQ(error, kDosAccessDenied);
  EXPECT_FALSE(DosWriteNewFile("C:\\.NM", "", &error));
  EXPECT_EQ(error, kDosAccessDenied);
  EXPECT_FALSE(tree.Exists(".nm"));
  ASSERT_TRUE(DosWriteNewFile("C:\\NM\\1.MSG", "", &error)) << error;
}

TEST_F(Files, SearchesListOnlyShortNamesButNamesResolveAnyway) {
  tree.WriteFile("Release Notes.pdf", "pdf");
  tree.WriteFile("longfilename.txt", "long");
  tree.WriteFile("johnsmith/fido/NETATTCH.CFG", "cfg");
  tree.WriteFile("\xe6\x97\xa5\xe6\x9c\xac.txt", "no code page form");
  tree.WriteFile("SHORT.TXT", "short");
  EXPECT_EQ(Names(Search("C:\\*.*", 63)), std::vector<std::string>{"SHORT.TXT"});
  EXPECT_TRUE(Search("C:\\LONG*.TXT", 63).empty());
  // A literal name is found by name, 8.3 or not: that is how the program
  // tests that a log, template or list file exists.
  struct Case {
    const char* pattern;
    const char* listed;
  } literal[] = {
      {"C:\\LONGFILENAME.TXT", "LONGFILENAME.TXT"},
      {"C:\\release notes.PDF", "RELEASE NOTES.PDF"},
      {"C:\\JOHNSMITH", "JOHNSMITH"},
      {"C:\\SHORT.TXT", "SHORT.TXT"},
  };
  for (const Case& c : literal) {
    EXPECT_EQ(Names(Search(c.pattern, 63)), std::vector<std::string>{c.listed}) << c.pattern;
  }
  EXPECT_TRUE(Search("C:\\JOHNSMITH", 32).empty()) << "a folder is no ordinary file";

  EXPECT_EQ(ReadDos("C:\\Release Notes.pdf"), "pdf");
  EXPECT_EQ(ReadDos("C:\\LONGFILENAME.TXT"), "long");
  EXPECT_EQ(ReadDos("C:\\JOHNSMITH\\FIDO\\NETATTCH.CFG"), "cfg");
  EXPECT_TRUE(DosIsDirectory("C:\\JOHNSMITH\\FIDO"));
}

TEST_F(Files, AttributesAndMasks) {
  tree.MakeDir("Sub");
  tree.WriteFile("a.txt", "12345");
  tree.WriteFile("ro.txt", "r");
  tree.WriteFile(".hidden", "h");
  tree.WriteFile(".not-a-short-name", "x");
  fs::permissions(tree.Host("ro.txt"), fs::perms::owner_read | fs::perms::group_read);

  // Host directory order, as the file system iterates it.
  std::vector<Found> all;
  for (const auto& item : fs::directory_iterator(tree.Host())) {
    std::string name = item.path().filename().string();
    if (name == "Sub") all.push_back({"SUB", kAttrDirectory});
    if (name == "a.txt") all.push_back({"A.TXT", kAttrArchive});
    if (name == "ro.txt") all.push_back({"RO.TXT", kAttrArchive | kAttrReadOnly});
    if (name == ".hidden") all.push_back({"HIDDEN", kAttrArchive | kAttrHidden});
  }
  std::vector<Found> files;
  for (const Found& f : all) {
    if ((f.attr & (kAttrDirectory | kAttrHidden)) == 0) files.push_back(f);
  }
  EXPECT_EQ(Search("C:\\*.*", 63), all);
  EXPECT_EQ(Search("C:\\*.*", 32), files);
  EXPECT_EQ(Search("C:\\*", 32 | kAttrHidden), (std::vector<Found>{{"HIDDEN", kAttrArchive | kAttrHidden}}));
  EXPECT_EQ(Search("C:\\SUB", 63), (std::vector<Found>{{"SUB", kAttrDirectory}}));
  EXPECT_TRUE(Search("C:\\SUB", 32).empty());

  DosSearch search;
  DosDirEntry entry;
  int error = 0;
  ASSERT_TRUE(DosFindFirst("C:\\A.TXT", 32, &search, &entry, &error));
  EXPECT_EQ(entry.size, 5u);
  EXPECT_EQ(ReadDos("C:\\HIDDEN"), "h");
}

TEST_F(Files, ReadOnlyFilesAndDirectoriesRefuseWriting) {
  tree.WriteFile("ro.txt", "keep");
  tree.MakeDir("Sub");
  fs::permissions(tree.Host("ro.txt"), fs::perms::owner_read | fs::perms::group_read);

  EXPECT_EQ(OpenError("C:\\RO.TXT", kOpenRead), 0);
  EXPECT_EQ(OpenError("C:\\RO.TXT", kOpenReadWrite | 0x40), kDosAccessDenied);
  EXPECT_EQ(OpenError("C:\\RO.TXT", kOpenWrite), kDosAccessDenied);
  EXPECT_EQ(OpenError("C:\\SUB", kOpenRead), kDosAccessDenied);
  EXPECT_EQ(OpenError("C:\\SUB", kOpenReadWrite), kDosAccessDenied);

  FileHandle handle = -1;
  int error = 0;
  EXPECT_FALSE(DosDelete("C:\\RO.TXT", &error));
  EXPECT_EQ(error, kDosAccessDenied);
  EXPECT_EQ(tree.ReadFile("ro.txt"), "keep");

  // A handle opened for reading refuses writes.
  ASSERT_TRUE(DosOpen("C:\\RO.TXT", kOpenRead, &handle, &error));
  uint32_t done = 0;
  EXPECT_FALSE(DosWrite(handle, "x", 1, &done, &error));
  EXPECT_EQ(error, kDosAccessDenied);
  CloseDos(handle);
}

TEST_F(Files, ErrorCodes) {
  tree.WriteFile("In/a.txt", "a");
  int error = 0;
  EXPECT_EQ(OpenError("C:\\IN\\MISSING.TXT", kOpenRead), kDosFileNotFound);
  EXPECT_EQ(OpenError("C:\\NOWHERE\\A.TXT", kOpenRead), kDosPathNotFound);
  EXPECT_EQ(OpenError("C:\\IN\\A.TXT\\B", kOpenRead), kDosPathNotFound);
  EXPECT_EQ(OpenError("Q:\\A.TXT", kOpenRead), kDosPathNotFound);
  EXPECT_EQ(OpenError("C:\\IN\\A.TXT", 3), kDosInvalidAccess);
  EXPECT_FALSE(DosWriteNewFile("C:\\NOWHERE\\A.TXT", "", &error));
  EXPECT_EQ(error, kDosPathNotFound);
  EXPECT_FALSE(DosDelete("C:\\IN\\MISSING.TXT", &error));
  EXPECT_EQ(error, kDosFileNotFound);
  EXPECT_FALSE(DosClose(12345, &error));
  EXPECT_EQ(error, kDosInvalidHandle);
  EXPECT_FALSE(DosClose(1, &error)) << "standard output is no DOS handle";

  DosSearch search;
  DosDirEntry entry;
  EXPECT_FALSE(DosFindFirst("C:\\IN\\*.MSG", 63, &search, &entry, &error));
  EXPECT_EQ(error, kDosNoMoreFiles);
  EXPECT_FALSE(DosFindFirst("C:\\NOWHERE\\*.*", 63, &search, &entry, &error));
  EXPECT_EQ(error, kDosPathNotFound);
}

TEST_F(Files, FileServicesRoundTrip) {
  tree.WriteFile("data.bin", "");
  FileHandle handle = -1;
  int error = 0;
  ASSERT_TRUE(DosOpen("C:\\DATA.BIN", kOpenReadWrite, &handle, &error));
  WriteDos(handle, "0123456789");
  ASSERT_TRUE(DosSeek(handle, 4, &error));
  WriteDos(handle, "ab");
  ASSERT_TRUE(DosSeek(handle, 2, &error));
  char buffer[16];
  uint32_t done = 0;
  ASSERT_TRUE(DosRead(handle, buffer, sizeof buffer, &done, &error));
  EXPECT_EQ(std::string(buffer, done), "23ab6789");
  ASSERT_TRUE(DosRead(handle, buffer, sizeof buffer, &done, &error));
  EXPECT_EQ(done, 0u);
  CloseDos(handle);
  EXPECT_FALSE(DosClose(handle, &error));
  EXPECT_EQ(error, kDosInvalidHandle);

  ASSERT_TRUE(DosDelete("c:\\data.bin", &error));
  EXPECT_FALSE(tree.Exists("data.bin"));
  EXPECT_TRUE(Search("C:\\DATA.BIN", 63).empty());
}

// What a search found, opened where it found it, gives what the open by its
// DOS path gives, and falls back to that open where the folder's handle
// cannot serve.
TEST_F(Files, FoundEntriesOpenOnTheSearchedFolderOrByPath) {
  tree.WriteFile("net/5.msg", "five");
  tree.WriteFile("net/6.MSG", "six");
  tree.MakeDir("net/7.MSG");
  const struct {
    const char* name;
    unsigned lacked;      // kLack* bits planned
    bool held;            // the search holds its folder after the last entry
    const char* found;    // the DOS name whose place is opened
    const char* removed;  // host name removed after the search; "" for none
    int error;            // 0: opens and reads `content`
    const char* content;
  } cases[] = {
      {"on the folder handle", 0, true, "5.MSG", "", 0, "five"},
      {"another case on the host", 0, true, "6.MSG", "", 0, "six"},
      {"the handle cannot open: by path", kLackFolderHandles, true, "5.MSG", "", 0, "five"},
      {"the search ended: by path", 0, false, "5.MSG", "", 0, "five"},
      {"gone since the search", 0, true, "6.MSG", "net/6.MSG", kDosFileNotFound, ""},
      {"a folder the listing showed", 0, true, "7.MSG", "", kDosAccessDenied, ""},
  };
  for (const auto& c : cases) {
    if (!tree.Exists("net/6.MSG")) tree.WriteFile("net/6.MSG", "six");
    DosSearch search;
    search.namesOnly = true;
    search.holdAfterEnd = c.held;
    DosDirEntry entry;
    int error = 0;
    std::map<std::string, size_t> places;
    for (bool found = DosFindFirst("C:\\NET\\*.MSG", kSearchEveryEntry, &search, &entry, &error);
         found; found = DosFindNext(&search, &entry, &error)) {
      places[entry.name] = entry.place;
    }
    ASSERT_EQ(places.size(), 3u) << c.name;
    if (*c.removed != 0) std::remove(tree.Host(c.removed).c_str());
    PlannedIoFault().lackedSteps = c.lacked;
    FileHandle handle = -1;
    error = 0;
    const bool opened = DosOpenFound(search, places[c.found], std::string("C:\\NET\\") + c.found,
                                     kOpenRead, &handle, &error);
    PlannedIoFault() = PlannedFault();
    ASSERT_EQ(opened, c.error == 0) << c.name << ": error " << error;
    if (!opened) {
      EXPECT_EQ(error, c.error) << c.name;
      continue;
    }
    char buffer[16];
    uint32_t done = 0;
    ASSERT_TRUE(DosRead(handle, buffer, sizeof buffer, &done, &error)) << c.name;
    EXPECT_EQ(std::string(buffer, done), c.content) << c.name;
    CloseDos(handle);
  }
}

TEST_F(Files, CreateNewRefusesAnyCaseOfAnExistingName) {
  tree.WriteFile("NetMail/17.MSG", "old");
  tree.WriteFile("NetMail/.18.msg", "hidden");
  int error = 0;
  EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\17.MSG", "new", &error));
  EXPECT_EQ(error, kDosFileExists);
  EXPECT_FALSE(DosWriteNewFile("c:\\netmail\\17.msg", "new", &error));
  EXPECT_EQ(error, kDosFileExists);
  EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\18.MSG", "new", &error));
  EXPECT_EQ(error, kDosFileExists);
  EXPECT_EQ(tree.ReadFile("NetMail/17.MSG"), "old");
  EXPECT_FALSE(tree.Exists("NetMail/17.msg"));

  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\19.MSG", "new", &error)) << error;
  EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\19.MSG", "again", &error));
  EXPECT_EQ(error, kDosFileExists);
  ASSERT_TRUE(DosDelete("C:\\NETMAIL\\19.MSG", &error));
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\19.MSG", "again", &error)) << error;
  EXPECT_EQ(tree.ReadFile("NetMail/19.msg"), "again");
}

TEST_F(Files, CacheSeesChangesMadeBehindItsBack) {
  tree.WriteFile("NetMail/1.msg", "one");
  EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "one");

  // The mailer writes 2.MSG in upper case and removes 1.msg.
  {
    std::ofstream out(tree.Host("NetMail/2.MSG"));
    out << "two";
  }
  fs::remove(tree.Host("NetMail/1.msg"));

  EXPECT_EQ(ReadDos("C:\\NETMAIL\\2.MSG"), "two");
  std::string host;
  int error = 0;
  ASSERT_TRUE(ResolveHostPath("C:\\NETMAIL\\2.msg", &host, &error));
  EXPECT_EQ(host, tree.Host("NetMail/2.MSG"));
  EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\2.MSG", "new", &error));
  EXPECT_EQ(error, kDosFileExists);
  EXPECT_EQ(OpenError("C:\\NETMAIL\\1.MSG", kOpenRead), kDosFileNotFound);
  ASSERT_TRUE(ResolveHostPath("C:\\NETMAIL\\1.MSG", &host, &error));
  EXPECT_EQ(host, tree.Host("NetMail/1.msg"));
}

// Two host names of one DOS name: the visible one wins over a hidden one,
// and between visible ones the first by host-name bytes, whatever order the
// host lists them in (each pair is made in both orders, in folders of their
// own, so that some listings put the winner second).
TEST_F(Files, HostNamesFoldingTogetherGiveTheSameWinnerInAnyOrder) {
  struct Case {
    const char* name;
    const char* first;   // made first
    const char* second;  // made second
    const char* winner;
  } cases[] = {
      {"lower then upper", "a.txt", "A.TXT", "A.TXT"},
      {"upper then lower", "A.TXT", "a.txt", "A.TXT"},
      {"mixed then lower", "A.txt", "a.txt", "A.txt"},
      {"hidden before visible", ".a.txt", "a.txt", "a.txt"},
      {"visible before hidden", "a.txt", ".a.txt", "a.txt"},
      {"hidden upper before visible lower", ".A.TXT", "a.txt", "a.txt"},
  };
  int folder = 0;
  for (const Case& c : cases) {
    for (int copy = 0; copy < 6; ++copy, ++folder) {
      const std::string dir = "f" + std::to_string(folder);
      tree.WriteFile(dir + "/" + c.first, c.first);
      tree.WriteFile(dir + "/" + c.second, c.second);
      const std::string dos = "C:\\F" + std::to_string(folder) + "\\";
      EXPECT_EQ(ReadDos(dos + "A.TXT"), c.winner) << c.name;
      const std::vector<Found> visible = {{"A.TXT", kAttrArchive}};
      EXPECT_EQ(Search(dos + "*.*", 63), visible) << c.name;
      EXPECT_EQ(Search(dos + "A.TXT", 63), visible) << c.name;
      std::string host;
      int error = 0;
      ASSERT_TRUE(ResolveHostPath(dos + "a.txt", &host, &error)) << c.name;
      EXPECT_EQ(host, tree.Host(dir + "/" + c.winner)) << c.name;
    }
  }
  // The hidden one is still there under its whole name.
  EXPECT_EQ(ReadDos("C:\\F18\\.A.TXT"), ".a.txt");
}

// The folder named in a configuration as C:\OUT\\x81BER (lower-case u umlaut)
// is upper-cased through the national table to \x9a; the host folder keeps
// its UTF-8 lower-case name and is found.
TEST_F(Files, NationalLettersFoldOnTheHost) {
  tree.WriteFile("out/\xc3\xbc" "ber/x.txt", "x");
  EXPECT_TRUE(DosIsDirectory("C:\\OUT\\\x9a" "BER"));
  EXPECT_TRUE(DosIsDirectory("C:\\OUT\\\x81" "ber"));
  EXPECT_EQ(ReadDos("C:\\OUT\\\x9a" "BER\\X.TXT"), "x");
  EXPECT_EQ(Names(Search("C:\\OUT\\\x9a" "BER\\*.*", 32)), std::vector<std::string>{"X.TXT"});
  EXPECT_EQ(Names(Search("C:\\OUT\\*.*", 63)), std::vector<std::string>{"\x9a" "BER"});
}

// SEND folders are searched in the order of the DOS names, whatever order
// the host lists them in; a search that asks for no order gets the same
// entries.
TEST_F(Files, OrderedSearchesListInDosNameOrder) {
  const std::vector<std::string> made = {"m.txt", "B.TXT", "z", "a.b", "c.txt", "A.TXT2",
                                         "0.ZIP", "\xc3\xbc" "ber.doc", "ab", "b.tx"};
  for (const std::string& name : made) tree.WriteFile("out/" + name, name);
  tree.WriteFile("out/b.txt", "loses to B.TXT");
  const std::vector<std::string> ordered = {"0.ZIP", "A.B", "AB", "B.TX", "B.TXT", "C.TXT",
                                            "M.TXT", "Z", "\x9a" "BER.DOC"};
  DosSearch search;
  search.sorted = true;
  search.namesOnly = true;
  DosDirEntry entry;
  int error = 0;
  std::vector<std::string> names;
  for (bool more = DosFindFirst("C:\\OUT\\*.*", 32, &search, &entry, &error); more;
       more = DosFindNext(&search, &entry, &error)) {
    names.push_back(entry.name);
  }
  EXPECT_EQ(error, kDosNoMoreFiles);
  EXPECT_EQ(names, ordered);
  std::vector<std::string> unordered = Names(Search("C:\\OUT\\*.*", 32));
  std::sort(unordered.begin(), unordered.end());
  EXPECT_EQ(unordered, ordered);
}

// The files a search never lists although they are not hidden: names that
// are not 8.3, names without a code page 437 form (shown with "?" for each
// character that has none) and a second name of one DOS name; not the
// dot-files, the folders and the files that are listed.
TEST_F(Files, UnlistedFilesAreTheVisibleOnesASearchCannotName) {
  tree.WriteFile("out/Release Notes.pdf", "1");
  tree.WriteFile("out/nodelist_2026.zip", "2");
  tree.WriteFile("out/\xe6\x97\xa5\xe6\x9c\xac.txt", "3");
  tree.WriteFile("out/caf\xc3\xa9 au lait.txt", "4");
  tree.WriteFile("out/A.TXT", "5");
  tree.WriteFile("out/a.txt", "6");
  tree.WriteFile("out/.DS_Store", "7");
  tree.WriteFile("out/.rsync.tmp.XyZ123", "8");
  tree.WriteFile("out/.hidden", "9");
  tree.WriteFile("out/plain.txt", "10");
  tree.MakeDir("out/Long Folder");
  tree.MakeDir("out/sub");
  std::vector<std::string> names;
  int error = 0;
  ASSERT_TRUE(DosUnlistedFiles("C:\\OUT\\", &names, &error)) << error;
  EXPECT_EQ(names, (std::vector<std::string>{"Release Notes.pdf", "a.txt", "caf\x82 au lait.txt",
                                             "nodelist_2026.zip", "??.txt"}));
  tree.MakeDir("empty");
  ASSERT_TRUE(DosUnlistedFiles("C:\\EMPTY", &names, &error)) << error;
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(DosUnlistedFiles("C:\\MISSING\\", &names, &error));
  EXPECT_EQ(error, kDosPathNotFound);
}

// A send job names a file without extension "C:\\OUT\\NOTES." and finds it
// pending on the next run only if the name means NOTES, as under DOS.
TEST_F(Files, ANameWithALoneTrailingDotNamesTheFileWithoutExtension) {
  tree.WriteFile("out/notes", "notes");
  tree.WriteFile("out/odd.", "a host name ending in a dot");
  EXPECT_EQ(Names(Search("C:\\OUT\\NOTES.", 63)), std::vector<std::string>{"NOTES"});
  EXPECT_EQ(ReadDos("C:\\OUT\\NOTES."), "notes");
  EXPECT_EQ(ReadDos("C:\\OUT\\ODD."), "a host name ending in a dot");
  EXPECT_EQ(Names(Search("C:\\OUT\\*.", 63)), std::vector<std::string>{"NOTES"});

  int error = 0;
  EXPECT_FALSE(DosWriteNewFile("C:\\OUT\\NOTES.", "new", &error));
  EXPECT_EQ(error, kDosFileExists);
  ASSERT_TRUE(DosWriteNewFile("C:\\OUT\\NEW.", "new", &error)) << error;
  EXPECT_TRUE(tree.Exists("out/new"));
  ASSERT_TRUE(DosDelete("C:\\OUT\\NOTES.", &error)) << error;
  EXPECT_FALSE(tree.Exists("out/notes"));
}

TEST_F(Files, DirectoryTests) {
  tree.WriteFile("Sub/file.txt", "");
  struct Case {
    const char* name;
    const char* path;
    bool isDirectory;
  } cases[] = {
      {"empty path", "", true},
      {"drive root", "C:\\", true},
      {"drive alone", "C:", true},
      {"folder", "C:\\SUB", true},
      {"folder, lower case, trailing backslash", "c:\\sub\\", true},
      {"file", "C:\\SUB\\FILE.TXT", false},
      {"missing", "C:\\NOPE", false},
      {"unmapped drive", "Q:\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DosIsDirectory(c.path), c.isDirectory) << c.name;
}

// The re-test of a file a search listed: only a plain, visible file counts,
// and the answer is the host's now, not the listing's.
TEST_F(Files, OrdinaryFileTestAsksTheHostNow) {
  tree.WriteFile("Out/a.txt", "1");
  tree.WriteFile("Out/gone.txt", "2");
  tree.WriteFile("Out/.hid", "3");
  tree.MakeDir("Out/sub");
  ASSERT_EQ(mkfifo(tree.Host("Out/pipe").c_str(), 0666), 0);
  // Listed first, so that the cache holds the folder as it was.
  EXPECT_FALSE(Search("C:\\OUT\\*.*", kSearchOrdinaryFiles).empty());
  fs::remove(tree.Host("Out/gone.txt"));
  tree.WriteFile("Out/NEW.TXT", "4");
  struct Case {
    const char* path;
    bool ordinary;
  } cases[] = {
      {"C:\\OUT\\A.TXT", true},   {"c:\\out\\a.txt", true}, {"C:\\OUT\\NEW.TXT", true},
      {"C:\\OUT\\GONE.TXT", false}, {"C:\\OUT\\HID", false},  {"C:\\OUT\\SUB", false},
      {"C:\\OUT\\PIPE", false},    {"C:\\OUT\\*.TXT", false}, {"C:\\NOPE\\A.TXT", false},
  };
  for (const Case& c : cases) {
    int error = -1;
    EXPECT_EQ(DosIsOrdinaryFile(c.path, &error), c.ordinary) << c.path;
    EXPECT_EQ(error, kDosOk) << c.path << ": no look-up failed";
  }
}

// A folder whose listing fails is no empty folder, and what lies in or below
// it is not missing: the search and the look-ups give the DOS error, while
// the folder itself, listed in its parent, is still a folder. A stat that
// fails tells its error too, except a file gone, which is just not there.
TEST_F(Files, FailedListingOrStatIsNoMissingEntry) {
  tree.WriteFile("Locked/a.txt", "1");
  tree.WriteFile("Locked/sub/b.txt", "2");
  tree.WriteFile("Out/c.txt", "3");
  struct Case {
    const char* name;
    int hostErrno;
    int dosError;
  } cases[] = {{"EIO", EIO, kDosDiskReadError}, {"EACCES", EACCES, kDosAccessDenied}};
  for (const Case& c : cases) {
    PlannedReadIoFault() = {"Locked", c.hostErrno, -1, ReadFaultPlace::kListing};
    DosSearch search;
    DosDirEntry entry;
    int error = 0;
    EXPECT_FALSE(DosFindFirst("C:\\LOCKED\\*.*", kSearchOrdinaryFiles, &search, &entry, &error))
        << c.name;
    EXPECT_EQ(error, c.dosError) << c.name;
    EXPECT_TRUE(DosIsDirectory("C:\\LOCKED", &error)) << c.name;
    PlannedReadIoFault() = PlannedReadFault();
  }
  // A folder that may not be read is still entered under the usual spellings
  // of a name; one that fails to read is not.
  PlannedReadIoFault() = {"Locked", EIO, -1, ReadFaultPlace::kListing};
  int error = 0;
  EXPECT_FALSE(DosIsDirectory("C:\\LOCKED\\SUB", &error));
  EXPECT_EQ(error, kDosDiskReadError);
  EXPECT_FALSE(DosIsOrdinaryFile("C:\\LOCKED\\A.TXT", &error));
  EXPECT_EQ(error, kDosDiskReadError);
  PlannedReadIoFault() = PlannedReadFault();
  EXPECT_FALSE(Search("C:\\LOCKED\\*.*", kSearchOrdinaryFiles).empty()) << "nothing of it kept";

  struct StatCase {
    int hostErrno;
    int dosError;  // kDosOk: the file counts as gone
  } statCases[] = {{ENOENT, kDosOk}, {EIO, kDosDiskReadError}, {EACCES, kDosAccessDenied}};
  for (const StatCase& c : statCases) {
    PlannedReadIoFault() = {"c.txt", c.hostErrno, -1, ReadFaultPlace::kStat};
    error = -1;
    EXPECT_FALSE(DosIsOrdinaryFile("C:\\OUT\\C.TXT", &error)) << c.hostErrno;
    EXPECT_EQ(error, c.dosError) << c.hostErrno;
    PlannedReadIoFault() = PlannedReadFault();
  }
  EXPECT_TRUE(DosIsOrdinaryFile("C:\\OUT\\C.TXT", &error));
}

TEST_F(Files, PlannedFaultFailsWritesAsAFullDisk) {
  tree.WriteFile("out.bin", "");
  FileHandle handle = -1;
  int error = 0;
  ASSERT_TRUE(DosOpen("C:\\OUT.BIN", kOpenReadWrite, &handle, &error));
  PlannedIoFault().armed = true;
  PlannedIoFault().writesBeforeFault = 2;
  uint32_t done = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(DosWrite(handle, "abc", 3, &done, &error));
    EXPECT_EQ(done, 3u);
  }
  ASSERT_TRUE(DosWrite(handle, "abc", 3, &done, &error));
  EXPECT_EQ(done, 0u);
  ASSERT_TRUE(DosWrite(handle, "abc", 3, &done, &error));
  EXPECT_EQ(done, 0u);
  CloseDos(handle);
  EXPECT_EQ(tree.ReadFile("out.bin"), "abcabc");
}

// The result of opening `path` for appending and writing `bytes`: 0 when
// written, else the error, with "link" added when an untrusted link refused it.
std::string AppendError(std::string_view path, std::string_view bytes) {
  FileHandle handle = -1;
  int error = 0;
  bool untrustedLink = false;
  if (!DosOpenAppend(path, &handle, &error, &untrustedLink)) {
    return std::to_string(error) + (untrustedLink ? " link" : "");
  }
  WriteDos(handle, bytes);
  CloseDos(handle);
  return untrustedLink ? "0 link" : "0";
}

// A symbolic link `relative` to `target`, owned by `owner`.
void PlantLink(const TempTree& tree, const std::string& relative, const std::string& target,
               uid_t owner) {
  fs::create_symlink(target, tree.Host(relative));
  ASSERT_EQ(lchown(tree.Host(relative).c_str(), owner, static_cast<gid_t>(-1)), 0)
      << "changing a link's owner needs root";
}

TEST_F(Files, AppendingNeverCutsAndFollowsOnlyTrustedLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  constexpr uid_t kOtherUser = 12345;
  const uid_t self = geteuid();
  tree.WriteFile("Target.txt", "target\n");
  tree.WriteFile("Netattach Activity.log", "older\n");
  tree.WriteFile("ro.log", "keep\n");
  fs::permissions(tree.Host("ro.log"), fs::perms::owner_read);
  tree.MakeDir("logs");
  ASSERT_EQ(mkfifo(tree.Host("pipe.log").c_str(), 0666), 0);
  PlantLink(tree, "own.log", "Target.txt", self);
  PlantLink(tree, "absolute.log", tree.Host("Target.txt"), self);
  // A link another user may have planted: in a folder that user owns.
  tree.MakeDir("theirs");
  ASSERT_EQ(chown(tree.Host("theirs").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  PlantLink(tree, "theirs/planted.log", "../Target.txt", kOtherUser);
  PlantLink(tree, "chain.log", "theirs/planted.log", self);  // trusted, then planted
  // Another user's link in a folder only root can write: root made it so.
  PlantLink(tree, "given.log", "Target.txt", kOtherUser);
  PlantLink(tree, "nowhere.log", "missing.txt", self);
  PlantLink(tree, "loop.log", "loop.log", self);

  const struct {
    const char* name;
    const char* path;
    const char* result;
  } cases[] = {
      {"a new file is created", "C:\\NEW.LOG", "0"},
      {"a long name is appended to, not emptied", "C:\\netattach activity.LOG", "0"},
      {"a link of the running user is followed", "C:\\OWN.LOG", "0"},
      {"an absolute link of the running user", "C:\\ABSOLUTE.LOG", "0"},
      {"a link of another user is refused", "C:\\THEIRS\\PLANTED.LOG", "5 link"},
      {"another user's link in a folder only root writes", "C:\\GIVEN.LOG", "0"},
      {"a trusted link to a planted one is refused", "C:\\CHAIN.LOG", "5 link"},
      {"a link to nothing creates nothing", "C:\\NOWHERE.LOG", "2"},
      {"a link to itself", "C:\\LOOP.LOG", "3"},
      {"a write-protected file", "C:\\RO.LOG", "5"},
      {"a folder", "C:\\LOGS", "5"},
      {"a pipe, without waiting for a reader", "C:\\PIPE.LOG", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppendError(c.path, "new\n"), c.result) << c.name;

  EXPECT_EQ(tree.ReadFile("new.log"), "new\n");
  EXPECT_EQ(tree.ReadFile("Netattach Activity.log"), "older\nnew\n");
  EXPECT_EQ(tree.ReadFile("Target.txt"), "target\nnew\nnew\nnew\n")
      << "only the three trusted links";
  EXPECT_EQ(tree.ReadFile("ro.log"), "keep\n");
  EXPECT_FALSE(tree.Exists("missing.txt"));
}

TEST_F(Files, AppendingHandlesNeverOverwriteEachOther) {
  // Two runs that opened the log before either wrote: each line lands after
  // the other's instead of over it.
  tree.WriteFile("run.log", "start\n");
  FileHandle first = -1, second = -1;
  int error = 0;
  bool untrustedLink = false;
  ASSERT_TRUE(DosOpenAppend("C:\\RUN.LOG", &first, &error, &untrustedLink)) << error;
  ASSERT_TRUE(DosOpenAppend("C:\\RUN.LOG", &second, &error, &untrustedLink)) << error;
  WriteDos(first, "first\n");
  WriteDos(second, "second\n");
  WriteDos(first, "third\n");
  char byte = 0;
  uint32_t done = 0;
  EXPECT_FALSE(DosRead(first, &byte, 1, &done, &error)) << "opened for writing only";
  CloseDos(first);
  CloseDos(second);
  EXPECT_EQ(tree.ReadFile("run.log"), "start\nfirst\nsecond\nthird\n");
}

// The host names in folder `relative` of the tree, sorted.
std::vector<std::string> HostNames(const TempTree& tree, std::string_view relative) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tree.Host(relative))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The steps of the new-file chain, each reached by making the file system
// lack the ones before it.
struct ChainCase {
  const char* name;
  unsigned lacked;
  NewFileStep step;
};
constexpr ChainCase kChain[] = {
    {"unnamed file", 0, NewFileStep::kUnnamedFile},
    {"unnamed file by path", kLackFolderHandles, NewFileStep::kUnnamedFile},
    {"unnamed file linked by its /proc name", kLackEmptyPathLink, NewFileStep::kUnnamedFile},
    {"temporary link", kLackUnnamedFile, NewFileStep::kTemporaryLink},
    {"no-replace rename", kLackUnnamedFile | kLackHardLinks, NewFileStep::kNoReplaceRename},
    {"create in place", kLackUnnamedFile | kLackHardLinks | kLackNoReplaceRename,
     NewFileStep::kCreateInPlace},
};

const std::string kMessageBytes = std::string(190, 'H') + "text\r" + std::string(1, '\0');

TEST_F(Files, NewFileIsWrittenWholeByEachStepOfTheChain) {
  tree.MakeDir("NetMail");
  for (const ChainCase& c : kChain) {
    PlannedIoFault().lackedSteps = c.lacked;
    // Listed first, so that the cache must learn the new name to find it.
    EXPECT_TRUE(Search("C:\\NETMAIL\\*.MSG", kSearchOrdinaryFiles).empty()) << c.name;
    int error = 0;
    ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\17.MSG", kMessageBytes, &error)) << c.name << error;
    EXPECT_EQ(LastNewFile().step, c.step) << c.name;
    EXPECT_EQ(HostNames(tree, "NetMail"), std::vector<std::string>{"17.msg"}) << c.name;
    EXPECT_EQ(tree.ReadFile("NetMail/17.msg"), kMessageBytes) << c.name;
    EXPECT_EQ(Names(Search("C:\\NETMAIL\\*.MSG", kSearchOrdinaryFiles)),
              std::vector<std::string>{"17.MSG"})
        << c.name;
    fs::remove(tree.Host("NetMail/17.msg"));
  }
}

TEST_F(Files, NewFileNeverReplacesAnEntryOfItsName) {
  tree.MakeDir("NetMail");
  tree.WriteFile("NetMail/17.MSG", "the mailer's");
  tree.WriteFile("victim", "planted link target");
  fs::create_symlink(tree.Host("victim"), tree.Host("NetMail/18.msg"));
  fs::create_symlink(tree.Host("nowhere"), tree.Host("NetMail/19.msg"));
  for (const ChainCase& c : kChain) {
    PlannedIoFault().lackedSteps = c.lacked;
    for (const char* path : {"C:\\NETMAIL\\17.MSG", "C:\\NETMAIL\\18.MSG", "C:\\NETMAIL\\19.MSG"}) {
      int error = 0;
      EXPECT_FALSE(DosWriteNewFile(path, kMessageBytes, &error)) << c.name << " " << path;
      EXPECT_EQ(error, kDosFileExists) << c.name << " " << path;
      EXPECT_FALSE(LastNewFile().withdrawn) << c.name;
    }
    EXPECT_EQ(HostNames(tree, "NetMail"), (std::vector<std::string>{"17.MSG", "18.msg", "19.msg"}))
        << c.name;
    EXPECT_EQ(tree.ReadFile("NetMail/17.MSG"), "the mailer's") << c.name;
    EXPECT_EQ(tree.ReadFile("victim"), "planted link target") << c.name;
    EXPECT_FALSE(fs::exists(tree.Host("nowhere"))) << c.name;
  }
}

// New messages go into the folder the path names now: a name another
// program took since the last one is refused, and a folder made anew under
// the same path gets the next one, with or without a handle held on it.
TEST_F(Files, NewFilesFollowTheFolderAsItIsNow) {
  for (unsigned lacked : {0u, unsigned{kLackFolderHandles}}) {
    const std::string name = lacked == 0 ? "handle" : "path";
    PlannedIoFault().lackedSteps = lacked;
    tree.MakeDir("NetMail");
    int error = 0;
    ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\17.MSG", kMessageBytes, &error)) << name;
    tree.WriteFile("NetMail/18.MSG", "the mailer's");
    EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\18.MSG", kMessageBytes, &error)) << name;
    EXPECT_EQ(error, kDosFileExists) << name;

    fs::rename(tree.Host("NetMail"), tree.Host("Old"));
    tree.MakeDir("NetMail");
    ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\19.MSG", kMessageBytes, &error)) << name;
    EXPECT_EQ(HostNames(tree, "NetMail"), std::vector<std::string>{"19.msg"}) << name;
    EXPECT_EQ(HostNames(tree, "Old"), (std::vector<std::string>{"17.msg", "18.MSG"})) << name;
    fs::remove_all(tree.Host("NetMail"));
    fs::remove_all(tree.Host("Old"));
  }
}

// A tree where the user nobody owns the folder "theirs" and root alone
// owns "secret"; nobody's links in "theirs" must not steer a run as root.
constexpr uid_t kNobody = 65534;

void MakeUsersTree(const TempTree& tree) {
  tree.MakeDir("secret");
  fs::permissions(tree.Host("secret"), fs::perms::owner_all);
  tree.MakeDir("theirs");
  ASSERT_EQ(chown(tree.Host("theirs").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
}

TEST_F(Files, NoLinkOfAnotherUserLeadsTheLogOrANewFileIntoRootsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  MakeUsersTree(tree);
  PlantLink(tree, "theirs/LOGS", "../secret", kNobody);
  PlantLink(tree, "theirs/NETMAIL", "../secret", kNobody);
  PlantLink(tree, "theirs/OWN", "../secret", geteuid());
  EXPECT_EQ(AppendError("C:\\THEIRS\\LOGS\\NA.LOG", "line\n"), "5 link");
  EXPECT_EQ(LastLinkRefusal().link, tree.Host("theirs/LOGS"));
  EXPECT_EQ(LastLinkRefusal().owner, kNobody);
  for (const ChainCase& c : kChain) {
    PlannedIoFault().lackedSteps = c.lacked;
    int error = 0;
    EXPECT_FALSE(DosWriteNewFile("C:\\THEIRS\\NETMAIL\\1.MSG", kMessageBytes, &error)) << c.name;
    EXPECT_EQ(error, kDosAccessDenied) << c.name;
    EXPECT_EQ(LastLinkRefusal().link, tree.Host("theirs/NETMAIL")) << c.name;
  }
  EXPECT_TRUE(HostNames(tree, "secret").empty()) << "nothing written through nobody's links";

  // The running user's own link is followed.
  PlannedIoFault().lackedSteps = 0;
  EXPECT_EQ(AppendError("C:\\THEIRS\\OWN\\NA.LOG", "line\n"), "0");
  int error = 0;
  EXPECT_TRUE(DosWriteNewFile("C:\\THEIRS\\OWN\\2.MSG", kMessageBytes, &error)) << error;
  EXPECT_EQ(HostNames(tree, "secret"), (std::vector<std::string>{"2.msg", "na.log"}));
}

// A send job tests each file again and then applies the link rule to it,
// which takes the file as the test just resolved it. A file that another
// user replaces by a link after that is judged as it is now, once the
// folder has been read again: by the next job's test of it, or by its
// search alone.
TEST_F(Files, AFileReplacedByAnotherUsersLinkAfterItsTestIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  struct Case {
    const char* name;
    bool testedAgain;  // the file's test comes between the folder's search and the link rule
  } cases[] = {{"tested again", true}, {"only searched again", false}};
  for (const Case& c : cases) {
    MakeUsersTree(tree);
    tree.WriteFile("secret/shadow.txt", "root only");
    tree.WriteFile("theirs/a.zip", "theirs");
    LinkRefusal refusal;
    EXPECT_EQ(Names(Search("C:\\THEIRS\\*.*", kSearchOrdinaryFiles)),
              std::vector<std::string>{"A.ZIP"});
    EXPECT_TRUE(DosIsOrdinaryFile("C:\\THEIRS\\A.ZIP")) << c.name;
    EXPECT_TRUE(DosFileFollowsLinkRule("C:\\THEIRS\\A.ZIP", &refusal)) << c.name;

    fs::remove(tree.Host("theirs/a.zip"));
    PlantLink(tree, "theirs/a.zip", tree.Host("secret/shadow.txt"), kNobody);
    EXPECT_EQ(Names(Search("C:\\THEIRS\\*.*", kSearchOrdinaryFiles)),
              std::vector<std::string>{"A.ZIP"});
    if (c.testedAgain) {
      EXPECT_TRUE(DosIsOrdinaryFile("C:\\THEIRS\\A.ZIP")) << c.name;
    }
    EXPECT_FALSE(DosFileFollowsLinkRule("C:\\THEIRS\\A.ZIP", &refusal)) << c.name;
    EXPECT_EQ(refusal.link, tree.Host("theirs/a.zip")) << c.name;
    fs::remove_all(tree.Host("theirs"));
    fs::remove_all(tree.Host("secret"));
  }
}

TEST_F(Files, ALogFolderSwappedForAnotherUsersLinkBetweenTwoLinesTakesNoLine) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  MakeUsersTree(tree);
  tree.MakeDir("theirs/Logs");
  EXPECT_EQ(AppendError("C:\\THEIRS\\LOGS\\NA.LOG", "first\n"), "0");
  fs::rename(tree.Host("theirs/Logs"), tree.Host("theirs/Old"));
  PlantLink(tree, "theirs/Logs", "../secret", kNobody);
  EXPECT_EQ(AppendError("C:\\THEIRS\\LOGS\\NA.LOG", "second\n"), "5 link");
  EXPECT_TRUE(HostNames(tree, "secret").empty());
  // A folder made anew there takes the next line.
  fs::remove(tree.Host("theirs/Logs"));
  tree.MakeDir("theirs/Logs");
  EXPECT_EQ(AppendError("C:\\THEIRS\\LOGS\\NA.LOG", "third\n"), "0");
  EXPECT_EQ(tree.ReadFile("theirs/Logs/na.log"), "third\n");
  EXPECT_EQ(tree.ReadFile("theirs/Old/na.log"), "first\n");
}

TEST_F(Files, AFolderSwappedForAnotherUsersLinkDuringTheRunTakesNoNewFile) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  for (unsigned lacked : {0u, unsigned{kLackFolderHandles}}) {
    const std::string name = lacked == 0 ? "handle" : "path";
    PlannedIoFault().lackedSteps = lacked;
    MakeUsersTree(tree);
    tree.MakeDir("theirs/NetMail");
    int error = 0;
    ASSERT_TRUE(DosWriteNewFile("C:\\THEIRS\\NETMAIL\\17.MSG", kMessageBytes, &error)) << name;
    // The user moves the folder away and plants a link in its place.
    fs::rename(tree.Host("theirs/NetMail"), tree.Host("theirs/Old"));
    PlantLink(tree, "theirs/NetMail", "../secret", kNobody);
    EXPECT_FALSE(DosWriteNewFile("C:\\THEIRS\\NETMAIL\\18.MSG", kMessageBytes, &error)) << name;
    EXPECT_EQ(error, kDosAccessDenied) << name;
    EXPECT_TRUE(HostNames(tree, "secret").empty()) << name;
    // A folder made anew there is followed again.
    fs::remove(tree.Host("theirs/NetMail"));
    tree.MakeDir("theirs/NetMail");
    ASSERT_TRUE(DosWriteNewFile("C:\\THEIRS\\NETMAIL\\19.MSG", kMessageBytes, &error)) << name;
    EXPECT_EQ(HostNames(tree, "theirs/NetMail"), std::vector<std::string>{"19.msg"}) << name;
    fs::remove_all(tree.Host("theirs"));
    fs::remove_all(tree.Host("secret"));
  }
}

TEST_F(Files, NewFileOnAFullDiskLeavesNothing) {
  tree.MakeDir("NetMail");
  // The temporary name is written before a lack of links or renames shows,
  // so the in-place write is the second one there.
  struct Case {
    const char* name;
    unsigned lacked;
    long writesBeforeFault;
    NewFileStep failingStep;
  };
  const Case cases[] = {
      {"unnamed file", 0, 0, NewFileStep::kUnnamedFile},
      {"temporary name", kLackUnnamedFile, 0, NewFileStep::kTemporaryLink},
      {"temporary name before a rename", kLackUnnamedFile | kLackHardLinks, 0,
       NewFileStep::kTemporaryLink},
      {"in place", kLackUnnamedFile | kLackHardLinks | kLackNoReplaceRename, 1,
       NewFileStep::kCreateInPlace},
  };
  for (const Case& c : cases) {
    PlannedIoFault().lackedSteps = c.lacked;
    PlannedIoFault().armed = true;
    PlannedIoFault().writesBeforeFault = c.writesBeforeFault;
    int error = 0;
    EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\17.MSG", kMessageBytes, &error)) << c.name;
    EXPECT_EQ(error, kDosDiskWriteError) << c.name;
    EXPECT_TRUE(LastNewFile().withdrawn) << c.name;
    EXPECT_EQ(LastNewFile().step, c.failingStep) << c.name;
    EXPECT_TRUE(HostNames(tree, "NetMail").empty()) << c.name;
  }
}

TEST_F(Files, NewFileIsCompleteOrAbsentWhereverTheProcessIsKilled) {
  GTEST_FLAG_SET(death_test_style, "fast");
  tree.MakeDir("NetMail");
  // Writing in place is the one step that cannot promise it.
  for (const ChainCase& c : kChain) {
    if (c.step == NewFileStep::kCreateInPlace) continue;
    bool finished = false;
    int kills = 0;
    for (long call = 1; call <= 12 && !finished; ++call) {
      const std::string at = std::string(c.name) + ", killed at host call " + std::to_string(call);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        PlannedIoFault().lackedSteps = c.lacked;
        PlannedIoFault().killAtHostCall = call;
        int error = 0;
        _exit(DosWriteNewFile("C:\\NETMAIL\\17.MSG", kMessageBytes, &error) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      finished = WIFEXITED(status);
      if (finished) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << at;
      } else {
        EXPECT_EQ(WTERMSIG(status), SIGKILL) << at;
        ++kills;
      }
      if (tree.Exists("NetMail/17.msg")) {
        EXPECT_EQ(tree.ReadFile("NetMail/17.msg"), kMessageBytes) << at;
      }
      // What the killed process left besides the message is its own
      // temporary file, which the next run removes.
      RemoveStaleTemporaryFiles("C:\\NETMAIL\\");
      std::vector<std::string> left = HostNames(tree, "NetMail");
      EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"17.msg"}) << at << ": "
                                                                              << left.size();
      fs::remove(tree.Host("NetMail/17.msg"));
    }
    EXPECT_TRUE(finished) << c.name << ": never got through";
    EXPECT_GE(kills, 3) << c.name;
  }
}

TEST_F(Files, OnlyStaleTemporaryFilesAreRemoved) {
  tree.MakeDir("NetMail");
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  ProcessIdentity gone = OwnIdentity();
  gone.pid = child;
  ProcessIdentity elsewhere = gone;
  elsewhere.machineId = "11111111111111111111111111111111";
  ProcessIdentity otherNamespace = gone;
  otherNamespace.pidNamespace += 1;
  // The name's form before identities named the PID namespace.
  const std::string olderPart = gone.machineId + "-" + gone.bootId + "-" +
                                std::to_string(gone.pid) + "-" + std::to_string(gone.startTicks);
  const std::vector<std::string> stale = {
      ".netattach-1-" + IdentityFileNamePart(gone) + ".tmp",
      ".netattach-4-" + olderPart + ".tmp",
  };
  const std::vector<std::string> kept = {
      ".netattach-2-" + IdentityFileNamePart(OwnIdentity()) + ".tmp",  // a running writer's
      ".netattach-3-" + IdentityFileNamePart(elsewhere) + ".tmp",      // another host's
      ".netattach-5-" + IdentityFileNamePart(otherNamespace) + ".tmp",  // another namespace's
      ".netattach-" + IdentityFileNamePart(gone) + ".tmp",             // not our form
      "1-" + IdentityFileNamePart(gone) + ".tmp",
      "5.msg",
  };
  for (const std::string& name : stale) tree.WriteFile("NetMail/" + name, "half");
  for (const std::string& name : kept) tree.WriteFile("NetMail/" + name, "x");
  EXPECT_EQ(RemoveStaleTemporaryFiles("C:\\NETMAIL\\"), 2);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(HostNames(tree, "NetMail"), expected);
  EXPECT_EQ(RemoveStaleTemporaryFiles("C:\\NOPE\\"), 0);
}

TEST_F(Files, FlushPassesOverFilesGoneSince) {
  tree.MakeDir("NetMail");
  // A few files are flushed one by one, many by their file system.
  for (int count : {3, 40}) {
    std::vector<std::string> paths;
    for (int n = 1; n <= count; ++n) {
      paths.push_back("C:\\NETMAIL\\" + std::to_string(n) + ".MSG");
      int error = 0;
      ASSERT_TRUE(DosWriteNewFile(paths.back(), kMessageBytes, &error)) << error;
    }
    // The mailer sent and removed one; a folder of another may be gone.
    fs::remove(tree.Host("NetMail/2.msg"));
    paths.push_back("C:\\GONE\\1.MSG");
    int error = 0;
    EXPECT_TRUE(DosFlushNewFiles(paths, &error)) << count << ": error " << error;
    fs::remove_all(tree.Host("NetMail"));
    tree.MakeDir("NetMail");
  }
}

}  // namespace
