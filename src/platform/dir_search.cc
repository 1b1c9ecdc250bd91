// The DOS directory search over the folder cache's listings: wildcard
// searches go through a listing read afresh, literal names through the
// cached one, and what was found is matched by 8.3 name and attribute mask.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/folder_cache.h"
#include "platform/host_call.h"

namespace platform {

namespace {

// Fills `found` from the host's stat of entry `hostName` of the folder open
// as `dirFd` (AT_FDCWD with a whole path) when it is a plain file or a
// directory and the mask lets it through; returns false otherwise. Pipes,
// sockets and devices are never files to DOS. `*gone` tells that the entry
// is no longer there at all; `*statError` is the errno of a stat that failed
// for another reason (an I/O error), 0 otherwise.
bool MatchFromHost(int dirFd, const char* hostName, std::string_view dosName, bool hidden,
                   uint8_t attrMask, bool namesOnly, DosDirEntry* found, bool* gone,
                   int* statError) {
  *gone = false;
  *statError = 0;
  HostStat st;
  if (!StatHost(dirFd, hostName, 0, &st)) {
    *gone = errno == ENOENT || errno == ENOTDIR;
    if (!*gone) *statError = errno;
    return false;
  }
  uint8_t attr;
  if (S_ISDIR(st.mode)) {
    attr = kAttrDirectory;
  } else if (S_ISREG(st.mode)) {
    attr = kAttrArchive;
  } else {
    return false;
  }
  if (hidden) attr |= kAttrHidden;
  uint8_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
  if ((special & ~attrMask) != 0) return false;
  if (!namesOnly && IsReadOnly(dirFd, hostName, st)) attr |= kAttrReadOnly;
  found->name = dosName;
  found->attr = attr;
  found->size = 0;
  if (!namesOnly && S_ISREG(st.mode)) {
    found->size = st.size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.size);
  }
  return true;
}

int SearchFolderError(int err) {
  return (err == ENOENT || err == ENOTDIR) ? kDosPathNotFound : DosErrorFromErrno(err);
}

void EndSearch(DosSearch* search) {
  if (search->borrowedFolder == nullptr && search->folderFd >= 0) close(search->folderFd);
  search->borrowedFolder.reset();
  search->folderFd = -1;
  search->listing.reset();
  std::vector<size_t>().swap(search->order);
  search->next = search->end = 0;
}

// Puts the entries of a sorted search's listing that its pattern matches in
// the order of their DOS names (unique among listed entries).
void SortSearch(DosSearch* search) {
  std::vector<std::pair<std::string, size_t>> found;
  ListedEntry listed;
  size_t position = 0;
  while (NextListedEntry(*search->listing, &position, search->end, &listed)) {
    if (MatchesDosPatternForm(search->patternForm, listed.dosName)) {
      found.emplace_back(listed.dosName, listed.at);
    }
  }
  std::sort(found.begin(), found.end());
  search->order.clear();
  search->order.reserve(found.size());
  for (const auto& item : found) search->order.push_back(item.second);
}

// The next entry of the listing the search goes through, in its order.
bool NextSearchEntry(DosSearch* search, ListedEntry* listed) {
  if (!search->sorted) return NextListedEntry(*search->listing, &search->next, search->end, listed);
  while (search->next < search->order.size()) {
    size_t at = search->order[search->next++];
    // An entry the program removed since the search started is passed over.
    if (NextListedEntry(*search->listing, &at, at + 1, listed)) return true;
  }
  return false;
}

}  // namespace

DosSearch::~DosSearch() { EndSearch(this); }

bool DosFindFirst(std::string_view pattern, uint8_t attrMask, DosSearch* search,
                  DosDirEntry* first, int* error) {
  EndSearch(search);
  std::string full = FullPath(pattern);
  size_t slash = full.rfind('\\');
  std::string name(WithoutEmptyExtension(std::string_view(full).substr(slash + 1)));
  std::string_view folderPath = std::string_view(full).substr(0, slash + 1);
  return TrustedThenChecked([&](Freshness freshness) -> std::optional<bool> {
    HostResolution folder;
    if (!ResolveDosPath(folderPath, freshness, &folder, error)) return false;
    if (!folder.exists) {
      if (MayBeStale(folder, freshness, ENOENT)) return std::nullopt;
      return Fail(error, kDosPathNotFound);
    }
    const std::string& hostDir = folder.hostPath;
    int err = 0;

    if (HasWildcards(name)) {
      // A search reads the folder afresh, which also renews the cache.
      std::shared_ptr<FolderListing> listing = ReadFolderAfresh(hostDir, &err);
      if (listing == nullptr) {
        if (MayBeStale(folder, freshness, err)) return std::nullopt;
        return Fail(error, SearchFolderError(err));
      }
      // The cache's handle on the folder serves where it already holds one
      // (on the very folder just read); it is never opened here, so a
      // search lists what it lists without one.
      search->borrowedFolder = BorrowHeldFolderHandle(hostDir);
      int fd = -1;
      if (search->borrowedFolder != nullptr) {
        fd = search->borrowedFolder->fd;
      } else {
        fd = RetryInterrupted(
            [&] { return open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0) return Fail(error, SearchFolderError(errno));
      }
      ForgetMountsSeen();
      search->listing = std::move(listing);
      search->end = ListingEnd(*search->listing);
      search->next = 0;
      search->folderFd = fd;
      search->pattern = name;
      search->patternForm = MakeDosPatternForm(name);
      search->attrMask = attrMask;
      if (search->sorted) SortSearch(search);
      return DosFindNext(search, first, error);
    }

    // One name, 8.3 or not: the cached listing answers with the entry seen
    // under it.
    FoundEntry entry;
    switch (FindFolderEntry(hostDir, name, freshness, &entry, &err)) {
      case FolderLookup::kFound:
        break;
      case FolderLookup::kMissing:
        return Fail(error, kDosNoMoreFiles);
      case FolderLookup::kUnlistable:
        return Fail(error, kDosAccessDenied);
      case FolderLookup::kNoFolder:
        if (MayBeStale(folder, freshness, err)) return std::nullopt;
        return Fail(error, SearchFolderError(err));
    }
    std::string hostPath = JoinHostPath(hostDir, entry.hostName);
    bool gone = false;
    int statError = 0;
    first->place = DosDirEntry::kNotPlaced;
    if (MatchFromHost(AT_FDCWD, hostPath.c_str(), DosUpper(name), entry.hostName[0] == '.',
                      attrMask, search->namesOnly, first, &gone, &statError)) {
      return true;
    }
    // A name found on trust that is gone from the host: the folder is
    // checked before the name counts as missing.
    if (gone && entry.trusted && freshness == Freshness::kTrustFound) return std::nullopt;
    // An entry that is there but cannot be looked at is no missing one: a
    // caller must not take it for absent (a template list read as its own
    // template).
    if (statError != 0) return Fail(error, DosErrorFromErrno(statError));
    return Fail(error, kDosNoMoreFiles);
  });
}

bool DosFindNext(DosSearch* search, DosDirEntry* entry, int* error) {
  ListedEntry listed;
  while (search->listing != nullptr && NextSearchEntry(search, &listed)) {
    // A sorted search's entries were matched when they were sorted.
    if (!search->sorted && !MatchesDosPatternForm(search->patternForm, listed.dosName)) continue;
    // What the listing tells of the entry's type settles most refusals
    // without a stat.
    if (listed.kind == EntryKind::kOther) continue;
    uint8_t special = (listed.hidden ? kAttrHidden : 0) |
                      (listed.kind == EntryKind::kDirectory ? kAttrDirectory : 0);
    if ((special & ~search->attrMask) != 0) continue;
    entry->place = listed.at;
    if (search->namesOnly && listed.kind != EntryKind::kUnknown) {
      entry->name = listed.dosName;
      entry->attr = special | (listed.kind == EntryKind::kFile ? kAttrArchive : 0);
      entry->size = 0;
      return true;
    }
    bool gone = false;
    int statError = 0;
    const std::string hostName(listed.hostName);
    if (MatchFromHost(search->folderFd, hostName.c_str(), listed.dosName, listed.hidden,
                      search->attrMask, search->namesOnly, entry, &gone, &statError)) {
      return true;
    }
  }
  if (!search->holdAfterEnd) EndSearch(search);
  return Fail(error, kDosNoMoreFiles);
}

bool DosUnlistedFiles(std::string_view folder, std::vector<std::string>* names, int* error) {
  names->clear();
  HostResolution resolved;
  if (!ResolveDosPath(folder, Freshness::kChecked, &resolved, error)) return false;
  if (!resolved.exists) return Fail(error, kDosPathNotFound);
  int err = 0;
  std::shared_ptr<FolderListing> listing = CurrentFolderListing(resolved.hostPath, &err);
  if (listing == nullptr) return Fail(error, SearchFolderError(err));
  std::vector<std::string> hostNames;
  ListedEntry entry;
  size_t position = 0;
  while (NextUnlistedEntry(*listing, &position, ListingEnd(*listing), &entry)) {
    if (entry.kind == EntryKind::kDirectory || entry.kind == EntryKind::kOther) continue;
    if (entry.kind == EntryKind::kUnknown) {
      struct stat st;
      if (stat(JoinHostPath(resolved.hostPath, entry.hostName).c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
    }
    hostNames.emplace_back(entry.hostName);
  }
  std::sort(hostNames.begin(), hostNames.end());
  for (const std::string& hostName : hostNames) names->push_back(Utf8ToCp437Shown(hostName));
  return true;
}

}  // namespace platform
