// The folder cache behind name resolution and searches, seen through the
// file services: names answered from a cached listing must still follow
// what other programs do to the folder, a search must go on over the
// listing it started with, and the compact index must hold every name of a
// large folder through growth and removals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/folder_cache.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

std::string ReadDos(std::string_view path) {
  FileHandle handle = -1;
  int error = 0;
  if (!DosOpen(path, kOpenRead, &handle, &error)) return "<error " + std::to_string(error) + ">";
  std::string content(256, '\0');
  uint32_t done = 0;
  EXPECT_TRUE(DosRead(handle, content.data(), 256, &done, &error));
  EXPECT_TRUE(DosClose(handle, &error));
  content.resize(done);
  return content;
}

std::vector<std::string> SearchNames(std::string_view pattern, uint8_t mask, bool namesOnly) {
  std::vector<std::string> names;
  DosSearch search;
  search.namesOnly = namesOnly;
  DosDirEntry entry;
  int error = 0;
  for (bool more = DosFindFirst(pattern, mask, &search, &entry, &error); more;
       more = DosFindNext(&search, &entry, &error)) {
    names.push_back(entry.name);
  }
  return names;
}

bool Found(std::string_view name) {
  DosSearch search;
  DosDirEntry entry;
  int error = 0;
  return DosFindFirst(name, 63, &search, &entry, &error);
}

// The descriptors the process has open.
size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& item : fs::directory_iterator("/proc/self/fd")) {
    (void)item;
    ++count;
  }
  return count;
}

// Changes another program makes after the program has cached the folder
// (by reading NetMail/1.msg through it), and what the program must see.
TEST(FolderCache, NamesTakenFromTheCacheFollowChangesBehindIt) {
  struct Case {
    const char* name;
    void (*change)(const TempTree&);
    void (*check)(const TempTree&);
  } cases[] = {
      {"file removed: open, search, create anew",
       [](const TempTree& t) { fs::remove(t.Host("NetMail/1.msg")); },
       [](const TempTree& t) {
         EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "<error 2>");
         EXPECT_FALSE(Found("C:\\NETMAIL\\1.MSG"));
         int error = 0;
         EXPECT_FALSE(DosDelete("C:\\NETMAIL\\1.MSG", &error));
         EXPECT_EQ(error, kDosFileNotFound);
         ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\1.MSG", "new", &error)) << error;
         EXPECT_TRUE(t.Exists("NetMail/1.msg"));
       }},
      {"file renamed to upper case",
       [](const TempTree& t) { fs::rename(t.Host("NetMail/1.msg"), t.Host("NetMail/1.MSG")); },
       [](const TempTree& t) {
         EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "one");
         EXPECT_TRUE(Found("C:\\NETMAIL\\1.MSG"));
         std::string host;
         int error = 0;
         ASSERT_TRUE(ResolveHostPath("C:\\NETMAIL\\1.MSG", &host, &error));
         EXPECT_EQ(host, t.Host("NetMail/1.MSG"));
       }},
      {"file renamed to upper case, then searched for",
       [](const TempTree& t) { fs::rename(t.Host("NetMail/1.msg"), t.Host("NetMail/1.MSG")); },
       [](const TempTree&) {
         EXPECT_TRUE(Found("C:\\NETMAIL\\1.MSG"));
         EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "one");
       }},
      {"file removed, then opened for appending, which makes it anew in lower case",
       [](const TempTree& t) { fs::remove(t.Host("NetMail/1.msg")); },
       [](const TempTree& t) {
         FileHandle handle = -1;
         int error = 0;
         bool untrustedLink = false;
         ASSERT_TRUE(DosOpenAppend("C:\\NETMAIL\\1.MSG", &handle, &error, &untrustedLink))
             << error;
         ASSERT_TRUE(DosClose(handle, &error));
         EXPECT_TRUE(t.Exists("NetMail/1.msg"));
       }},
      {"folder renamed to upper case",
       [](const TempTree& t) { fs::rename(t.Host("NetMail"), t.Host("NETMAIL")); },
       [](const TempTree&) {
         EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "one");
         EXPECT_TRUE(DosIsDirectory("C:\\NETMAIL"));
         EXPECT_EQ(SearchNames("C:\\NETMAIL\\*.MSG", 63, true), std::vector<std::string>{"1.MSG"});
       }},
      {"folder removed: the path is missing, not the file",
       [](const TempTree& t) { fs::remove_all(t.Host("NetMail")); },
       [](const TempTree&) {
         EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "<error 3>");
         EXPECT_FALSE(DosIsDirectory("C:\\NETMAIL"));
         int error = 0;
         EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\2.MSG", "new", &error));
         EXPECT_EQ(error, kDosPathNotFound);
       }},
      {"file replaced by a folder",
       [](const TempTree& t) {
         fs::remove(t.Host("NetMail/1.msg"));
         fs::create_directory(t.Host("NetMail/1.msg"));
       },
       [](const TempTree&) {
         EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "<error 5>");
         FileHandle handle = -1;
         int error = 0;
         EXPECT_FALSE(DosOpen("C:\\NETMAIL\\1.MSG", kOpenReadWrite, &handle, &error));
         EXPECT_EQ(error, kDosAccessDenied);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.WriteFile("NetMail/1.msg", "one");
    ASSERT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "one");
    c.change(tree);
    c.check(tree);
  }
}

TEST(FolderCache, ANewDriveMapIsResolvedAfresh) {
  TempTree first;
  first.WriteFile("NetMail/1.msg", "first");
  ASSERT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "first");
  TempTree second;  // maps drive C to another folder
  second.WriteFile("NetMail/1.msg", "second");
  EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "second");
}

TEST(FolderCache, ASearchGoesOnOverTheListingItStartedWith) {
  TempTree tree;
  for (const char* name : {"a.msg", "b.msg", "c.msg", "d.msg"}) tree.WriteFile(name, name);
  std::set<std::string> all = {"A.MSG", "B.MSG", "C.MSG", "D.MSG"};
  // A listing read in the clock tick of the folder's last change is read
  // again at the first miss; past that span the program's creates go into
  // the very listing the search reads.
  usleep(100'000);

  // Files the program creates in the folder it searches are not found by
  // that search, so a job that writes into the folder it reads ends.
  DosSearch search;
  DosDirEntry entry;
  int error = 0;
  std::set<std::string> seen;
  int created = 0;
  for (bool more = DosFindFirst("C:\\*.MSG", 32, &search, &entry, &error); more;
       more = DosFindNext(&search, &entry, &error)) {
    ASSERT_TRUE(seen.insert(entry.name).second) << entry.name;
    ASSERT_TRUE(DosWriteNewFile("C:\\NEW" + std::to_string(created++) + ".MSG", "new", &error));
  }
  EXPECT_EQ(error, kDosNoMoreFiles);
  EXPECT_EQ(seen, all);
  EXPECT_EQ(SearchNames("C:\\NEW*.MSG", 63, false).size(), 4u) << "a new search finds them";

  // An entry the program deletes before the search reaches it is not found.
  seen.clear();
  std::string deleted;
  for (bool more = DosFindFirst("C:\\?.MSG", 32, &search, &entry, &error); more;
       more = DosFindNext(&search, &entry, &error)) {
    seen.insert(entry.name);
    if (deleted.empty()) {
      // The last entry in directory order that is still to come.
      std::vector<std::string> order = SearchNames("C:\\?.MSG", 32, true);
      deleted = order.back();
      ASSERT_NE(deleted, entry.name);
      ASSERT_TRUE(DosDelete("C:\\" + deleted, &error)) << error;
    }
  }
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.count(deleted), 0u);
}

TEST(FolderCache, EndedAndAbandonedSearchesReleaseTheFolder) {
  TempTree tree;
  for (int i = 0; i < 5; ++i) tree.WriteFile("in/f" + std::to_string(i) + ".txt", "x");
  // One search first, so that the folders are in the cache: taking them in
  // may make it forget those of earlier tests, and close their handles.
  EXPECT_EQ(SearchNames("C:\\IN\\*.*", 32, false).size(), 5u);
  size_t before = OpenDescriptors();
  for (int i = 0; i < 200; ++i) {
    DosSearch search;
    DosDirEntry entry;
    int error = 0;
    ASSERT_TRUE(DosFindFirst("C:\\IN\\*.*", 32, &search, &entry, &error));
    // Started again on the same record before the first one ended.
    ASSERT_TRUE(DosFindFirst("C:\\IN\\F*.TXT", 32, &search, &entry, &error));
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(SearchNames("C:\\IN\\*.*", 32, false).size(), 5u);
  EXPECT_EQ(OpenDescriptors(), before);
}

// The descriptors the process has open on the folder `hostDir`.
std::set<std::string> DescriptorsOn(const std::string& hostDir) {
  std::set<std::string> found;
  const fs::path wanted = fs::canonical(hostDir);
  for (const auto& item : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(item.path(), ignored) == wanted) found.insert(item.path().filename());
  }
  return found;
}

// The folder a run writes its new files in holds the handle its walk under
// the link rule reached, for the whole run: a cache that starts over for
// lack of room keeps it, where it forgets every other folder.
TEST(FolderCache, TheHandleOfANewFilesFolderOutlivesTheCacheStartingOver) {
  TempTree tree;
  tree.MakeDir("netmail");
  int error = 0;
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\1.MSG", "one", &error)) << error;
  const std::set<std::string> held = DescriptorsOn(tree.Host("netmail"));
  ASSERT_EQ(held.size(), 1u);
  for (int i = 0; i < 100; ++i) {
    const std::string folder = "many/f" + std::to_string(i);
    tree.WriteFile(folder + "/x.txt", "x");
    ASSERT_TRUE(Found("C:\\MANY\\F" + std::to_string(i) + "\\X.TXT")) << folder;
  }
  EXPECT_EQ(DescriptorsOn(tree.Host("netmail")), held);
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\2.MSG", "two", &error)) << error;
  EXPECT_EQ(DescriptorsOn(tree.Host("netmail")), held);
  EXPECT_EQ(ReadDos("C:\\NETMAIL\\2.MSG"), "two");
}

TEST(FolderCache, NamesOnlySearchesFindWhatFullSearchesFind) {
  TempTree tree;
  tree.WriteFile("plain.txt", "12345");
  tree.WriteFile("ro.txt", "r");
  tree.WriteFile(".hidden", "h");
  tree.MakeDir("sub");
  fs::permissions(tree.Host("ro.txt"), fs::perms::owner_read);
  fs::create_directory_symlink(tree.Host("sub"), tree.Host("tosub"));
  fs::create_symlink(tree.Host("plain.txt"), tree.Host("toplain"));
  fs::create_symlink(tree.Host("nowhere"), tree.Host("dangling"));
  ASSERT_EQ(mkfifo(tree.Host("pipe").c_str(), 0644), 0);

  for (uint8_t mask : {uint8_t{32}, uint8_t{32 | kAttrHidden}, uint8_t{32 | kAttrDirectory}, uint8_t{63}}) {
    SCOPED_TRACE(static_cast<int>(mask));
    std::vector<DosDirEntry> full, names;
    for (bool namesOnly : {false, true}) {
      DosSearch search;
      search.namesOnly = namesOnly;
      DosDirEntry entry;
      int error = 0;
      for (bool more = DosFindFirst("C:\\*.*", mask, &search, &entry, &error); more;
           more = DosFindNext(&search, &entry, &error)) {
        (namesOnly ? names : full).push_back(entry);
      }
    }
    ASSERT_EQ(names.size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(names[i].name, full[i].name);
      EXPECT_EQ(names[i].attr, full[i].attr & ~kAttrReadOnly) << full[i].name;
      EXPECT_EQ(names[i].size, 0u) << full[i].name;
    }
    std::set<std::string> listed;
    for (const DosDirEntry& e : full) listed.insert(e.name);
    EXPECT_EQ(listed.count("PIPE") + listed.count("DANGLING"), 0u);
    EXPECT_EQ(listed.count("TOPLAIN"), 1u);
    EXPECT_EQ(listed.count("TOSUB"), (mask & kAttrDirectory) != 0 ? 1u : 0u);
  }
}

// A folder of a few thousand names of every kind the index keys: lower and
// upper case, hidden names (two keys each), names without a code page 437
// form, non-ASCII names and pairs of host names of one DOS name.
TEST(FolderCache, TheIndexHoldsEveryNameThroughGrowthAndRemoval) {
  TempTree tree;
  const int n = 800;
  std::vector<std::pair<std::string, std::string>> expected;  // DOS path, content
  for (int i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    tree.WriteFile("big/m" + k + ".msg", "m" + k);
    tree.WriteFile("big/X" + k + ".TXT", "X" + k);
    tree.WriteFile("big/.h" + k, "h" + k);
    tree.WriteFile("big/caf\xc3\xa9" + k + ".txt", "e" + k);
    expected.push_back({"C:\\BIG\\M" + k + ".MSG", "m" + k});
    expected.push_back({"c:\\big\\x" + k + ".txt", "X" + k});
    expected.push_back({"C:\\BIG\\H" + k, "h" + k});
    expected.push_back({"C:\\BIG\\.H" + k, "h" + k});
    expected.push_back({"C:\\BIG\\CAF\x90" + k + ".TXT", "e" + k});
  }
  tree.WriteFile("big/\xe6\x97\xa5.txt", "no code page form");
  // Pairs of one DOS name, made in both orders: the first by host-name
  // bytes (upper case) is the one seen.
  const int pairs = 40;
  for (int i = 0; i < pairs; ++i) {
    const std::string lower = "big/dup" + std::to_string(i) + ".txt";
    const std::string upper = "big/DUP" + std::to_string(i) + ".TXT";
    tree.WriteFile(i % 4 < 2 ? lower : upper, i % 4 < 2 ? "lower" : "upper");
    tree.WriteFile(i % 4 < 2 ? upper : lower, i % 4 < 2 ? "upper" : "lower");
  }
  auto firstOfPair = [](int i) { return "DUP" + std::to_string(i) + ".TXT"; };
  auto pairContent = [](int) { return "upper"; };

  for (const auto& [path, content] : expected) ASSERT_EQ(ReadDos(path), content) << path;
  for (int i = 0; i < pairs; ++i) {
    EXPECT_EQ(ReadDos("C:\\BIG\\DUP" + std::to_string(i) + ".TXT"), pairContent(i));
  }
  EXPECT_EQ(ReadDos("C:\\BIG\\M" + std::to_string(n) + ".MSG"), "<error 2>");
  std::vector<std::string> listed = SearchNames("C:\\BIG\\*.*", 63, true);
  EXPECT_EQ(listed.size(), static_cast<size_t>(4 * n + pairs));
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());

  // New names grow the index well past its first size (more names than
  // it had room for).
  for (int i = 0; i < 6 * n; ++i) {
    int error = 0;
    std::string path = "C:\\BIG\\N" + std::to_string(i) + ".MSG";
    ASSERT_TRUE(DosWriteNewFile(path, "new", &error)) << path << ": " << error;
    ASSERT_FALSE(DosWriteNewFile(path, "again", &error)) << path;
    ASSERT_EQ(error, kDosFileExists);
  }
  for (const auto& [path, content] : expected) ASSERT_EQ(ReadDos(path), content) << path;
  for (int i = 0; i < 6 * n; ++i) ASSERT_EQ(ReadDos("C:\\BIG\\N" + std::to_string(i) + ".MSG"), "new");

  // Removing the first of a pair lets the other through, to look-ups and
  // to searches.
  for (int i = 0; i < pairs; i += 2) {
    int error = 0;
    ASSERT_TRUE(DosDelete("C:\\BIG\\DUP" + std::to_string(i) + ".TXT", &error)) << error;
    EXPECT_FALSE(tree.Exists("big/" + firstOfPair(i)));
  }
  for (int i = 0; i < pairs; ++i) {
    std::string content = pairContent(i);
    if (i % 2 == 0) content = content == std::string("lower") ? "upper" : "lower";
    EXPECT_EQ(ReadDos("C:\\BIG\\DUP" + std::to_string(i) + ".TXT"), content) << i;
  }
  EXPECT_EQ(SearchNames("C:\\BIG\\DUP*.TXT", 63, false).size(), static_cast<size_t>(pairs));
  for (const auto& [path, content] : expected) ASSERT_EQ(ReadDos(path), content) << path;
}

// The index's slots are as narrow as the listing's offsets allow, and widen
// when the program's own creates carry the listing past what they address:
// every entry stays found from the listing, none is found twice, and the
// folder is not read again.
TEST(FolderCache, OwnCreatesCarryTheIndexPastWhatItsSlotsAddress) {
  // The listing's size in bytes at which a wider slot is needed: records of
  // the host names (two bytes and the name) are addressed by their offsets.
  for (const size_t boundary : {size_t{32767}, size_t{8388607}}) {
    TempTree tree;
    const std::string hostDir = tree.Host("w");
    tree.MakeDir("w");
    // Long host names (no 8.3 form) fill the listing to just below it.
    std::vector<std::string> names;
    const size_t longest = 250;
    for (size_t filled = 0; filled < boundary - 120;) {
      const size_t room = boundary - 120 - filled;
      std::string name = "L" + std::to_string(names.size()) + "-";
      name.resize(std::max(name.size(), std::min(longest, room > 2 ? room - 2 : 0)), 'x');
      tree.WriteFile("w/" + name, "");
      filled += name.size() + 2;
      names.push_back(name);
    }
    usleep(100'000);
    FoundEntry entry;
    int err = 0;
    ASSERT_EQ(FindFolderEntry(hostDir, names[0], Freshness::kTrustFound, &entry, &err),
              FolderLookup::kFound);
    // The first create also walks to the folder (and caches the drive's).
    ASSERT_TRUE(DosWriteNewFile("C:\\W\\N0.MSG", "new", &err)) << err;
    names.push_back("n0.msg");
    const uint64_t generation = ListingsGeneration();
    for (int i = 1; i < 40; ++i) {
      const std::string path = "C:\\W\\N" + std::to_string(i) + ".MSG";
      ASSERT_TRUE(DosWriteNewFile(path, "new", &err)) << path << ": " << err;
      ASSERT_FALSE(DosWriteNewFile(path, "again", &err)) << path;
      ASSERT_EQ(err, kDosFileExists) << path;
      names.push_back("n" + std::to_string(i) + ".msg");
    }
    for (const std::string& name : names) {
      ASSERT_EQ(FindFolderEntry(hostDir, name, Freshness::kTrustFound, &entry, &err),
                FolderLookup::kFound)
          << boundary << ": " << name;
      EXPECT_EQ(entry.hostName, name) << boundary;
      EXPECT_TRUE(entry.trusted) << boundary << ": " << name << " answered from the listing";
    }
    EXPECT_EQ(FindFolderEntry(hostDir, "N40.MSG", Freshness::kTrustFound, &entry, &err),
              FolderLookup::kMissing)
        << boundary;
    EXPECT_EQ(ListingsGeneration(), generation) << boundary << ": the folder was read again";
  }
}

// The index after the folder was read: another program's entry made
// between two look-ups is found, and so is one of another DOS case; the
// program's own create is in the index at once (answered from the listing,
// the folder not read again) under its DOS name in any case; a folder made
// anew under the same path is the one seen.
TEST(FolderCache, TheIndexFollowsOtherProgramsAndTheProgramsOwnCreates) {
  TempTree tree;
  tree.WriteFile("netmail/1.msg", "one");
  // Past the clock tick of the folder's last change, so that only the
  // folder's stamp tells of a change.
  usleep(100'000);
  ASSERT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "one");
  const std::string hostDir = tree.Host("netmail");

  tree.WriteFile("netmail/5.msg", "five");
  tree.WriteFile("netmail/17.MSG", "mailer");
  usleep(100'000);
  EXPECT_EQ(ReadDos("C:\\NETMAIL\\5.MSG"), "five");
  // A mailer's 17.MSG takes 17.msg: the program's create of it is refused.
  int error = 0;
  EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\17.MSG", "ours", &error));
  EXPECT_EQ(error, kDosFileExists);
  EXPECT_EQ(tree.ReadFile("netmail/17.MSG"), "mailer");
  EXPECT_FALSE(tree.Exists("netmail/17.msg"));

  // The first create also walks to the folder and holds it.
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\16.MSG", "first", &error)) << error;
  const uint64_t generation = ListingsGeneration();
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\18.MSG", "ours", &error)) << error;
  for (const char* name : {"18.MSG", "18.msg"}) {
    FoundEntry entry;
    int err = 0;
    ASSERT_EQ(FindFolderEntry(hostDir, name, Freshness::kTrustFound, &entry, &err),
              FolderLookup::kFound)
        << name;
    EXPECT_TRUE(entry.trusted) << name << ": answered from the listing";
    EXPECT_TRUE(tree.Exists("netmail/" + entry.hostName)) << entry.hostName;
  }
  EXPECT_EQ(ListingsGeneration(), generation) << "the folder was read again";
  EXPECT_FALSE(DosWriteNewFile("C:\\NETMAIL\\18.MSG", "again", &error));
  EXPECT_EQ(error, kDosFileExists);

  fs::rename(hostDir, tree.Host("old"));
  tree.WriteFile("netmail/1.msg", "anew");
  EXPECT_EQ(ReadDos("C:\\NETMAIL\\1.MSG"), "anew");
  EXPECT_EQ(SearchNames("C:\\NETMAIL\\*.MSG", 63, true), std::vector<std::string>{"1.MSG"});
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\18.MSG", "new folder", &error)) << error;
  EXPECT_EQ(tree.ReadFile("netmail/18.msg"), "new folder");
  EXPECT_EQ(tree.ReadFile("old/18.msg"), "ours");
}

// A search of a folder whose handle the cache holds uses that handle rather
// than opening one more, and keeps it usable after the cache let it go
// (the folder made anew): it goes on over the folder it started with.
TEST(FolderCache, ASearchBorrowsTheHeldHandleAndKeepsItWhileItRuns) {
  TempTree tree;
  tree.WriteFile("netmail/2.msg", "two");
  tree.WriteFile("netmail/3.msg", "three");
  int error = 0;
  ASSERT_TRUE(DosWriteNewFile("C:\\NETMAIL\\1.MSG", "one", &error)) << error;
  const std::set<std::string> held = DescriptorsOn(tree.Host("netmail"));
  ASSERT_EQ(held.size(), 1u);

  DosSearch search;
  search.namesOnly = true;
  search.holdAfterEnd = true;
  DosDirEntry entry;
  std::vector<DosDirEntry> found;
  for (bool more = DosFindFirst("C:\\NETMAIL\\*.MSG", 63, &search, &entry, &error); more;
       more = DosFindNext(&search, &entry, &error)) {
    EXPECT_EQ(DescriptorsOn(tree.Host("netmail")), held);
    found.push_back(entry);
  }
  ASSERT_EQ(found.size(), 3u);

  fs::rename(tree.Host("netmail"), tree.Host("old"));
  tree.WriteFile("netmail/2.msg", "other");
  // The cache reads the new folder and lets the old one's handle go.
  ASSERT_EQ(SearchNames("C:\\NETMAIL\\*.MSG", 63, true), std::vector<std::string>{"2.MSG"});
  for (const DosDirEntry& e : found) {
    FileHandle handle = -1;
    ASSERT_TRUE(DosOpenFound(search, e.place, "C:\\NETMAIL\\" + e.name, kOpenRead, &handle,
                             &error))
        << e.name;
    char bytes[8] = {};
    uint32_t done = 0;
    ASSERT_TRUE(DosRead(handle, bytes, sizeof bytes, &done, &error));
    ASSERT_TRUE(DosClose(handle, &error));
    std::string hostName = e.name;
    for (char& c : hostName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(tree.ReadFile("old/" + hostName), std::string(bytes, done)) << e.name;
  }
}

}  // namespace
