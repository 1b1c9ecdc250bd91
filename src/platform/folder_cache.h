// Inside the host layer: the folder cache behind name resolution and
// directory search. Each host folder's listing is kept as the DOS side sees
// it, compactly (one byte string of host names and a hash index of entry
// numbers), so that resolving a name in a folder of tens of thousands of
// entries costs one hash look-up and a few tens of bytes an entry.
//
// A name the listing holds is trusted without asking the host: the caller's
// own host call on the entry (open, stat, unlink) fails when another program
// has removed it, and the caller then asks again with the listing checked.
// A name the listing does not hold is only reported missing after the
// folder's stat (device, inode, modification and change times to the
// nanosecond) has shown the listing current, so entries made by the mailer
// are seen at once. The program's own creates and deletes update the
// listing in place.
//
// Only drives.cc, the file services (files.cc, dir_search.cc,
// new_files.cc) and the semaphore files use this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_resolution.h"
#include "platform/link_rule.h"

namespace platform {

enum class FolderLookup {
  kFound,       // the entry seen under that name (see FindFolderEntry)
  kMissing,     // the folder holds no entry of that name
  kUnlistable,  // the folder exists but may not be read (no read permission)
  kNoFolder,    // no folder there; *err is the errno
};

// One entry found by FindFolderEntry.
struct FoundEntry {
  std::string hostName;                  // the entry's name on the host (UTF-8)
  EntryKind kind = EntryKind::kUnknown;  // as the listing gave it
  bool trusted = false;                  // answered from the listing without a stat
};

// Looks up one DOS path component in the host folder `hostDir`, comparing
// DosUpper of the host name's code page 437 form with DosUpper of `dosName`.
// Host names without a code page 437 form are never found. A hidden entry is
// also found under its name without the dot when that is a valid 8.3 name.
// Of several entries of one name the one seen is an entry found by its
// whole name before a hidden one found without its dot, then the first by
// host-name bytes: never the host's directory order.
// A miss is always checked against the folder's stat, whatever `freshness`.
FolderLookup FindFolderEntry(const std::string& hostDir, std::string_view dosName,
                             Freshness freshness, FoundEntry* entry, int* err);

// One folder's listing; shared by the cache and the searches reading it, so
// that a search goes on over the listing it started with when the cache
// reads the folder again.
struct FolderListing;

// One entry of a listing as a search shows it.
struct ListedEntry {
  std::string_view hostName;  // valid until the next call into the cache
  std::string dosName;        // 8.3, upper case, code page 437, without a leading dot
  EntryKind kind = EntryKind::kUnknown;
  bool hidden = false;        // the host name begins with "."
  size_t at = 0;              // where its record is: NextListedEntry from `at` to `at` + 1
                              // gives the entry again while it is still listed
};

// Reads `hostDir` afresh, stores the listing in the cache and returns it.
// Returns nullptr with the errno in `*err` when it cannot be read.
std::shared_ptr<FolderListing> ReadFolderAfresh(const std::string& hostDir, int* err);

// Where the entries of `listing` end: the position after the last one (the
// entries the program created since it was read included).
size_t ListingEnd(const FolderListing& listing);

// Returns true and the next entry at or after `*position` (0 for the first)
// and before `end` that a search lists: it has a valid 8.3 name, it is the
// entry seen under that name (see FindFolderEntry), and it was not removed
// since. `*position` moves past every entry looked at.
bool NextListedEntry(const FolderListing& listing, size_t* position, size_t end,
                     ListedEntry* entry);

// Returns true with the host name and kind of the entry whose record is at
// `at` (a ListedEntry's `at`) when NextListedEntry from `at` to `at` + 1
// would give it, without working out its DOS name.
bool ListedEntryAt(const FolderListing& listing, size_t at, std::string_view* hostName,
                   EntryKind* kind);

// The listing of `hostDir`, read afresh only when the folder changed since
// it was cached, or changed so shortly before it was read that a change in
// the same clock tick could have followed unseen. Returns nullptr with the
// errno in `*err` when it cannot be read.
std::shared_ptr<FolderListing> CurrentFolderListing(const std::string& hostDir, int* err);

// Returns true and the next entry at or after `*position` and before `end`
// that is not hidden, not removed and not listed by searches: its host name
// is no valid 8.3 name, has no code page 437 form (`dosName` is then empty)
// or folds to the name of an entry seen before it. `*position` moves past
// every entry looked at.
bool NextUnlistedEntry(const FolderListing& listing, size_t* position, size_t end,
                       ListedEntry* entry);

// Returns true and the host name of the next entry at or after `*position`
// and before `end` that was not removed, hidden ones included. `*position`
// moves past it.
bool NextHostEntry(const FolderListing& listing, size_t* position, size_t end,
                   std::string_view* hostName);

// The program itself created or removed `hostName` in `hostDir`: a cached
// listing of that folder is updated in place and its stored stat refreshed.
void NoteFolderEntryAdded(const std::string& hostDir, const std::string& hostName);
void NoteFolderEntryRemoved(const std::string& hostDir, const std::string& hostName);

// A number that changes whenever a cached listing changes, other than by
// the program's own create, or a folder enters or leaves the cache: the
// folders a path resolves through stay the same while it stays the same.
// An own create cannot move them, since it only takes a name no entry held.
uint64_t ListingsGeneration();

// A handle on the cached folder `hostDir`, for host calls relative to it
// (openat, linkat): opened on first use and held while the folder stays in
// the cache as the folder its listing was read from; -1 when the folder is
// not cached or cannot be opened. The cache closes it (a search that
// borrowed it keeps it open until it ends, see BorrowHeldFolderHandle), and
// keeps a folder that holds one when it starts over for lack of room, so
// the run's netmail and semaphore folders stay held for the whole run. The
// handle is opened only after the walk to the folder under the link rule
// (see HostPathFollowsLinkRule) reached the folder cached; a refused walk
// gives -1 with `refusal->link` set.
int HeldFolderHandle(const std::string& hostDir, LinkRefusal* refusal);

// A folder handle held by the cache, shared with the searches that borrow
// it: the descriptor is closed when the cache and every borrower have let
// it go, so a borrower never finds it closed or reused under it.
struct SharedFolderHandle {
  int fd = -1;
  SharedFolderHandle() = default;
  ~SharedFolderHandle();
  SharedFolderHandle(const SharedFolderHandle&) = delete;
  SharedFolderHandle& operator=(const SharedFolderHandle&) = delete;
};

// The handle HeldFolderHandle holds on the cached folder `hostDir`, when it
// already holds one (it is never opened here, so the link rule's walk is
// never needed); nullptr otherwise. The handle is on the folder whose
// listing the cache holds now.
std::shared_ptr<const SharedFolderHandle> BorrowHeldFolderHandle(const std::string& hostDir);

}  // namespace platform
