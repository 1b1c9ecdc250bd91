/*
 * Resolves a DOS path to its host folder, opens that and tries flock on the descriptor, which
 * stays open in one process-wide variable until UnlockFolder closes it.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/drives.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/host_call.h"

namespace platform {

namespace {

int lockedFolder = -1;  // the descriptor holding the lock; -1 when none

}  // namespace

FolderLockResult TryLockFolder(std::string_view dosPath, int* error) {
  if (lockedFolder >= 0) return FolderLockResult::kTaken;
  std::string path(dosPath);
  // "C:\" stays a root; "C:\NETMAIL\" names the folder NETMAIL.
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  HostResolution folder;
  if (!ResolveDosPath(path, Freshness::kChecked, &folder, error)) return FolderLockResult::kFailed;
  if (!folder.exists) {
    *error = kDosPathNotFound;
    return FolderLockResult::kFailed;
  }
  const int fd = RetryInterrupted(
      [&] { return open(folder.hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    *error = DosErrorFromErrno(errno);
    return FolderLockResult::kFailed;
  }
  // A nonzero planned error replaces the flock call and is sorted like a real one, so a planned
  // EWOULDBLOCK gives kBusy.
  int err = PlannedIoFault().lockError;
  if (err == 0) {
    const int result = RetryInterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); });
    err = result == 0 ? 0 : errno;
  }
  if (err == 0) {
    lockedFolder = fd;
    return FolderLockResult::kTaken;
  }
  // The error was saved in err beforehand, because close may change errno.
  close(fd);
  // Neither this result nor kUnsupported writes a code to *error here.
  if (err == EWOULDBLOCK) return FolderLockResult::kBusy;
  if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) return FolderLockResult::kUnsupported;
  *error = DosErrorFromErrno(err);
  return FolderLockResult::kFailed;
}

void UnlockFolder() {
  if (lockedFolder < 0) return;
  close(lockedFolder);  // closing the only descriptor of it ends the lock
  // Without this reset a second call could close an unrelated file given the same number, and
  // TryLockFolder would still answer kTaken.
  lockedFolder = -1;
}

}  // namespace platform
