#include "platform/folder_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_map>

#include "platform/dos_names.h"

namespace platform {

namespace {

// What identifies one state of a folder: a change of any entry moves the
// modification and change times; a folder removed and made again has a new
// inode.
struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified = {};
  timespec changed = {};
};

struct Folder {
  FolderStamp stamp;
  // The folder changed so shortly before it was read that a further change
  // in the same clock tick would leave its times as they are; a look-up that
  // misses reads such a folder again before it answers.
  bool racy = false;
  // The stamp right after the program's own last change, if any: a folder
  // whose latest change is the program's own is not racy, or every create
  // in a busy folder would read it again.
  FolderStamp ownStamp;
  bool hasOwnStamp = false;
  std::vector<FolderEntry> entries;                // directory order
  std::unordered_map<std::string, uint32_t> byName;  // DosUpper name -> first entry
};

// Folder times come from the kernel's coarse clock, which moves in ticks of
// a few milliseconds; a listing read within this span after the folder's
// last change cannot tell whether a change in the same tick followed.
constexpr int64_t kRacyNanoseconds = 50'000'000;

// More folders than a run touches; beyond it the cache starts over.
constexpr size_t kMaxFolders = 64;

std::unordered_map<std::string, Folder> folders;  // by host folder path

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const FolderStamp& a, const FolderStamp& b) {
  return a.device == b.device && a.inode == b.inode && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

FolderStamp StampOf(const struct stat& st) {
  FolderStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether a folder stamped `stamp` and read at `readAt` may have changed
// again unseen (see Folder::racy).
bool IsRacy(const FolderStamp& stamp, const timespec& readAt) {
  int64_t latest = std::max(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed));
  return Nanoseconds(readAt) - latest < kRacyNanoseconds;
}

// Stats the folder; false with the errno when it is not a reachable folder.
bool StatFolder(const std::string& hostDir, FolderStamp* stamp, int* err) {
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *err = ENOTDIR;
    return false;
  }
  *stamp = StampOf(st);
  return true;
}

// Builds the entry of one host name; false when the name has no code page
// 437 form (such an entry is invisible).
bool MakeEntry(std::string_view hostName, FolderEntry* entry, std::string* key) {
  std::string cp437;
  if (!Utf8ToCp437(hostName, &cp437)) return false;
  entry->hostName = std::string(hostName);
  entry->hidden = cp437[0] == '.';
  std::string_view shown = entry->hidden ? std::string_view(cp437).substr(1) : cp437;
  entry->dosName = IsValid83Name(shown) ? DosUpper(shown) : std::string();
  entry->listed = false;
  *key = DosUpper(cp437);
  return true;
}

// Indexes entry `index` under its full name and its shown name; the first
// entry of a name keeps it.
void IndexEntry(Folder* folder, uint32_t index, const std::string& key) {
  FolderEntry& entry = folder->entries[index];
  folder->byName.emplace(key, index);
  if (!entry.dosName.empty()) {
    auto [it, inserted] = folder->byName.emplace(entry.dosName, index);
    entry.listed = inserted || it->second == index;
  }
}

void RebuildIndex(Folder* folder) {
  folder->byName.clear();
  folder->byName.reserve(folder->entries.size() * 2);
  std::string key;
  for (uint32_t i = 0; i < folder->entries.size(); ++i) {
    FolderEntry scratch;
    MakeEntry(folder->entries[i].hostName, &scratch, &key);
    IndexEntry(folder, i, key);
  }
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Reads the folder into `folder`; false with the errno on failure.
bool LoadFolder(const std::string& hostDir, Folder* folder, int* err) {
  timespec readAt;
  clock_gettime(CLOCK_REALTIME, &readAt);
  FolderStamp stamp;
  if (!StatFolder(hostDir, &stamp, err)) return false;
  DIR* dir = opendir(hostDir.c_str());
  if (dir == nullptr) {
    *err = errno;
    return false;
  }
  folder->entries.clear();
  folder->byName.clear();
  std::string key;
  for (;;) {
    errno = 0;
    dirent* item = readdir(dir);
    if (item == nullptr) break;
    if (IsDotOrDotDot(item->d_name)) continue;
    FolderEntry entry;
    if (!MakeEntry(item->d_name, &entry, &key)) continue;
    folder->entries.push_back(std::move(entry));
    IndexEntry(folder, static_cast<uint32_t>(folder->entries.size() - 1), key);
  }
  int readError = errno;
  closedir(dir);
  if (readError != 0) {
    *err = readError;
    return false;
  }
  folder->stamp = stamp;
  folder->racy = IsRacy(stamp, readAt) && !(folder->hasOwnStamp && SameStamp(stamp, folder->ownStamp));
  return true;
}

// The cached folder, read when new or stale; nullptr with the errno when it
// cannot be read (then nothing is cached for it).
Folder* CurrentFolder(const std::string& hostDir, int* err) {
  auto it = folders.find(hostDir);
  if (it != folders.end()) {
    FolderStamp now;
    if (!StatFolder(hostDir, &now, err)) {
      folders.erase(it);
      return nullptr;
    }
    if (SameStamp(now, it->second.stamp)) return &it->second;
    if (LoadFolder(hostDir, &it->second, err)) return &it->second;
    folders.erase(it);
    return nullptr;
  }
  if (folders.size() >= kMaxFolders) folders.clear();
  Folder fresh;
  if (!LoadFolder(hostDir, &fresh, err)) return nullptr;
  return &folders.emplace(hostDir, std::move(fresh)).first->second;
}

const FolderEntry* Find(const Folder& folder, std::string_view dosName) {
  auto it = folder.byName.find(DosUpper(dosName));
  return it == folder.byName.end() ? nullptr : &folder.entries[it->second];
}

}  // namespace

FolderLookup FindFolderEntry(const std::string& hostDir, std::string_view dosName,
                             FolderEntry* entry, int* err) {
  Folder* folder = CurrentFolder(hostDir, err);
  if (folder == nullptr) {
    return *err == EACCES ? FolderLookup::kUnlistable : FolderLookup::kNoFolder;
  }
  const FolderEntry* found = Find(*folder, dosName);
  if (found == nullptr && folder->racy) {
    if (!LoadFolder(hostDir, folder, err)) {
      folders.erase(hostDir);
      return *err == EACCES ? FolderLookup::kUnlistable : FolderLookup::kNoFolder;
    }
    found = Find(*folder, dosName);
  }
  if (found == nullptr) return FolderLookup::kMissing;
  *entry = *found;
  return FolderLookup::kFound;
}

const std::vector<FolderEntry>* ReadFolderAfresh(const std::string& hostDir, int* err) {
  auto it = folders.find(hostDir);
  if (it == folders.end()) {
    if (folders.size() >= kMaxFolders) folders.clear();
    it = folders.emplace(hostDir, Folder()).first;
  }
  if (!LoadFolder(hostDir, &it->second, err)) {
    folders.erase(it);
    return nullptr;
  }
  return &it->second.entries;
}

namespace {

// Takes the folder's stat after the program's own change as its new stamp;
// false (and the folder forgotten) when it cannot be read.
bool RestampAfterOwnChange(std::unordered_map<std::string, Folder>::iterator it) {
  int err = 0;
  FolderStamp stamp;
  if (!StatFolder(it->first, &stamp, &err)) {
    folders.erase(it);
    return false;
  }
  it->second.stamp = stamp;
  it->second.ownStamp = stamp;
  it->second.hasOwnStamp = true;
  return true;
}

}  // namespace

void NoteFolderEntryAdded(const std::string& hostDir, const std::string& hostName) {
  auto it = folders.find(hostDir);
  if (it == folders.end() || !RestampAfterOwnChange(it)) return;
  Folder& folder = it->second;
  FolderEntry entry;
  std::string key;
  if (!MakeEntry(hostName, &entry, &key)) return;
  // An entry of that host name would be indexed under the same key, so only
  // a known key needs the search through the entries.
  if (folder.byName.count(key) != 0) {
    for (const FolderEntry& known : folder.entries) {
      if (known.hostName == hostName) return;
    }
  }
  folder.entries.push_back(std::move(entry));
  IndexEntry(&folder, static_cast<uint32_t>(folder.entries.size() - 1), key);
}

void NoteFolderEntryRemoved(const std::string& hostDir, const std::string& hostName) {
  auto it = folders.find(hostDir);
  if (it == folders.end() || !RestampAfterOwnChange(it)) return;
  Folder& folder = it->second;
  for (size_t i = 0; i < folder.entries.size(); ++i) {
    if (folder.entries[i].hostName == hostName) {
      folder.entries.erase(folder.entries.begin() + static_cast<std::ptrdiff_t>(i));
      // A later entry of the same name may now be the one seen.
      RebuildIndex(&folder);
      return;
    }
  }
}

std::string JoinHostPath(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace platform
