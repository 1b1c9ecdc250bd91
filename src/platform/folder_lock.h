// The lock that keeps a second run out of a folder the first one is working
// in: an exclusive advisory lock (flock) on a handle of the folder itself,
// so that it leaves no file behind and ends with the process, however the
// process ends (SIGKILL included). One folder is locked at a time.
#pragma once

#include <string_view>

namespace platform {

enum class FolderLockResult {
  kTaken,        // held now, until UnlockFolder or the end of the process
  kBusy,         // another process holds it
  kUnsupported,  // the file system keeps no such locks (NFS, some CIFS mounts)
  kFailed,       // the folder cannot be opened; the DOS error code in *error
};

// Tries once, without waiting, to lock the folder `dosPath` (a trailing
// backslash is allowed). Trying again while the lock is held is kTaken.
// ENOLCK, EOPNOTSUPP and EINVAL count as kUnsupported, and so does the
// planned fault PlannedIoFault().lockError.
FolderLockResult TryLockFolder(std::string_view dosPath, int* error);

// Gives the lock up (for tests; a run keeps it to its end).
void UnlockFolder();

}  // namespace platform
