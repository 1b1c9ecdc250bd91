// Looking at and removing semaphore files in a folder shared with a mailer
// and other runs, where any of them may replace an entry at any moment. A
// file is removed only when it is still the one the caller means: the file
// the program made (its device and inode and its bytes, kept from the
// creation), or the stale file whose bytes the caller judged. There is no
// host call that unlinks a name only while it holds a given inode, so the
// removal renames the name to a private one, checks that what it moved is
// the file meant, and only then unlinks it; what it moved by mistake goes
// back under its name without replacing anything (RENAME_NOREPLACE; where
// the file system lacks it, a hard link; where it lacks those too, a rename
// after a look that the name is free). Where the file system cannot rename
// at all, the removal is the unlink of the name right after the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Which file a name held when it was looked at.
struct SemaphoreFileKey {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Longest file content a look reads; a longer file shows only this much
// and `cutShort` set.
constexpr size_t kSemaphoreContentMax = 256;

// What a name in the semaphore folder is now.
struct SemaphoreFileLook {
  bool plainFile = false;    // a plain file, not a link, folder, pipe or device
  SemaphoreFileKey key;      // its device and inode (plain files only)
  std::string content;       // its first bytes (plain files only)
  bool cutShort = false;     // the file holds more than kSemaphoreContentMax bytes
  bool stampKnown = false;   // `stampSeconds` could be read
  int64_t stampSeconds = 0;  // the time of its last change, seconds since 1970 as the host
                             // reports it (the entry itself, a link not followed)
  bool localTimes = false;   // its file system stores local times (FAT: vfat, msdos, exfat),
                             // so the stamp may be off by the time zone's offset
};

// Looks at the entry `dosPath` without following a link and without
// blocking on a pipe; a plain file is opened and read. Returns false with
// the DOS error code when there is no such entry or it cannot be looked at.
bool LookAtSemaphoreFile(std::string_view dosPath, SemaphoreFileLook* look, int* error);

enum class SemaphoreRemoval {
  kRemoved,   // the file meant is gone from its name
  kNotThere,  // no entry of that name was there
  kChanged,   // the name holds another entry (or other bytes); it is left as it is
  kFailed,    // the host refused twice (a try and one retry); the DOS error code is given
};

// Removes the file `dosPath` if it is still the plain file `key` with
// exactly the bytes `content`. A failing host call is tried once more.
// The folder cache learns of the removal.
SemaphoreRemoval RemoveSemaphoreFile(std::string_view dosPath, const SemaphoreFileKey& key,
                                     std::string_view content, int* error);

// The same for the fatal stop, on host paths, async-signal-safe: no
// allocation and no folder cache. `privatePath` is the name in the same
// folder the file is moved to before it is unlinked (see
// PrivateSemaphoreName); `*hostErrno` gets the host's error of a kFailed.
SemaphoreRemoval RemoveHostSemaphore(const char* hostPath, const char* privatePath,
                                     const SemaphoreFileKey& key, const char* content,
                                     size_t contentSize, int* hostErrno);

// A private name for the removal of a semaphore of the host folder
// `hostDir`: hidden, no 8.3 name (so no search sees it), and of the form of
// DosWriteNewFile's temporary files, with this process's identity, so that a
// leftover of a killed process is removed as theirs are.
std::string PrivateSemaphoreName(const std::string& hostDir);

// Faults planned for the tests of the removal and of the stamps.
struct PlannedSemaphoreFault {
  int removalFailures = 0;       // so many next removal attempts fail with EIO at the rename
  std::string plantBeforeMove;   // a host path renamed onto the name just before the removal
                                 // moves it, as a mailer replacing the file would; then cleared
  bool localTimes = false;       // every look reports a file system of local times
  bool renameLacked = false;     // the move off the name fails with EPERM, as on a file
                                 // system that cannot rename
};
PlannedSemaphoreFault& PlannedSemaphoreIoFault();

}  // namespace platform
