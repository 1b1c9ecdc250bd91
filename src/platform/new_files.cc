// New files: the chain that puts a file in place complete or not at all,
// the flush that makes new files durable, and the removal of the
// temporaries a killed run left behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/folder_cache.h"
#include "platform/host_call.h"
#include "platform/process_identity.h"

namespace platform {

namespace {

// Temporary files of DosWriteNewFile: ".netattach-<serial>-<identity>.tmp".
// The dot hides them from DOS searches, the name is no 8.3 name and no
// *.MSG, and the identity tells a later run whether their writer is gone.
constexpr std::string_view kTemporaryPrefix = ".netattach-";
constexpr std::string_view kTemporarySuffix = ".tmp";

NewFileReport lastNewFile;
unsigned long temporarySerial = 0;  // the last serial this process gave a temporary name

// Every host call of DosWriteNewFile comes through here first, so that a
// test can end the process at any one of them.
void BeforeNewFileCall() {
  PlannedFault& fault = PlannedIoFault();
  if (fault.killAtHostCall > 0 && --fault.killAtHostCall == 0) raise(SIGKILL);
}

// Errors that tell that the file system has no hard links.
bool NoHardLinks(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV || err == ENOSYS;
}

// Writes all of `bytes` to the new file `fd`; a full disk is kDosDiskWriteError.
bool WriteWhole(int fd, std::string_view bytes, int* error) {
  if (bytes.empty()) return true;
  PlannedFault& fault = PlannedIoFault();
  if (fault.armed) {
    if (fault.writesBeforeFault <= 0) {
      errno = ENOSPC;  // what a full disk reports
      return Fail(error, kDosDiskWriteError);
    }
    --fault.writesBeforeFault;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    BeforeNewFileCall();
    const ssize_t n =
        RetryInterrupted([&] { return write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0) return Fail(error, WriteErrorFromErrno(errno));
    if (n == 0) return Fail(error, kDosDiskWriteError);
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes a file written by WriteWhole; a failure reports writes that did
// not reach the disk.
bool CloseWritten(int fd, int* error) {
  BeforeNewFileCall();
  if (close(fd) != 0 && errno != EINTR) return Fail(error, WriteErrorFromErrno(errno));
  return true;
}

// The first argument of an *at host call on the folder `dirFd`: the handle,
// or the working directory when the call goes by whole path.
int AtFolder(int dirFd) { return dirFd >= 0 ? dirFd : AT_FDCWD; }

// What an *at call on `dirFd` names the entry `name` of `hostDir` by.
std::string AtName(int dirFd, const std::string& hostDir, const std::string& name) {
  return dirFd >= 0 ? name : JoinHostPath(hostDir, name);
}

// Removes `name` (as AtName gives it) from the folder `dirFd`.
void RemoveWritten(int dirFd, const std::string& name) {
  BeforeNewFileCall();
  unlinkat(AtFolder(dirFd), name.c_str(), 0);
}

enum class Placed {
  kDone,     // the file is in place under its name
  kLacking,  // the file system lacks the step; nothing is left of it
  kFailed,   // `*error` tells why; nothing is left
};

// Fails with `code`; the file was written in part and removed again.
Placed Withdrawn(int* error, int code) {
  lastNewFile.withdrawn = true;
  Fail(error, code);
  return Placed::kFailed;
}

// A taken name: nothing of the file counts as written.
Placed Taken(int* error) {
  lastNewFile.step = NewFileStep::kNone;
  Fail(error, kDosFileExists);
  return Placed::kFailed;
}

// Creates the host file `name` (as AtName gives it) in the folder `dirFd`,
// which must not exist yet, without following a symbolic link there; -1
// with errno set on failure.
int CreateExclusive(int dirFd, const std::string& name) {
  BeforeNewFileCall();
  return RetryInterrupted([&] {
    return openat(AtFolder(dirFd), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
  });
}

// Writes `bytes` to the new file `fd`, named `name` in the folder `dirFd`
// (see AtName), and closes it; on a failure the file is removed again and
// the attempt counts as withdrawn.
Placed WriteAndClose(int fd, int dirFd, const std::string& name, std::string_view bytes,
                     int* error) {
  bool written = WriteWhole(fd, bytes, error);
  int closeError = 0;
  if (!CloseWritten(fd, &closeError) && written) {
    *error = closeError;
    written = false;
  }
  if (!written) {
    RemoveWritten(dirFd, name);
    return Withdrawn(error, *error);
  }
  return Placed::kDone;
}

// Links the unnamed file `fd` to `name` in the folder `dirFd` (`name` is a
// whole path when `dirFd` is AT_FDCWD); -1 with errno set on failure.
int LinkUnnamedFile(int fd, int dirFd, const char* name) {
  int result = -1;
  if (!hostFacts.emptyPathLinkRefused) {
    BeforeNewFileCall();
    if (StepLacked(kLackEmptyPathLink)) {
      errno = ENOENT;
    } else {
      result = linkat(fd, "", dirFd, name, AT_EMPTY_PATH);
    }
    if (result == 0 || errno != ENOENT) return result;
  }
  // Linking a descriptor by its /proc name needs no privilege.
  BeforeNewFileCall();
  const std::string procName = "/proc/self/fd/" + std::to_string(fd);
  result = linkat(AT_FDCWD, procName.c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
  // A planned refusal is met afresh by every call.
  if (result == 0) hostFacts.emptyPathLinkRefused = !StepLacked(kLackEmptyPathLink);
  return result;
}

// An unnamed file in the folder, written and then linked to its name. With
// a handle on the folder (`dirFd`, else -1) both go relative to it, sparing
// the kernel the walk of the whole path.
Placed PlaceUnnamedFile(const std::string& hostDir, int dirFd, const std::string& target,
                        const std::string& name, std::string_view bytes, int* error) {
  int fd = -1;
  if (StepLacked(kLackUnnamedFile)) {
    errno = EOPNOTSUPP;
  } else {
    BeforeNewFileCall();
    fd = RetryInterrupted([&] {
      return dirFd >= 0 ? openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666)
                        : open(hostDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    });
  }
  if (fd < 0) {
    // A kernel without O_TMPFILE opens the folder itself and refuses it.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Placed::kLacking;
    Fail(error, DosErrorFromErrno(errno));
    return Placed::kFailed;
  }
  lastNewFile.step = NewFileStep::kUnnamedFile;
  if (!WriteWhole(fd, bytes, error)) {
    close(fd);
    return Withdrawn(error, *error);
  }
  int result = -1;
  if (StepLacked(kLackHardLinks)) {
    errno = EPERM;
  } else {
    result = dirFd >= 0 ? LinkUnnamedFile(fd, dirFd, name.c_str())
                        : LinkUnnamedFile(fd, AT_FDCWD, target.c_str());
  }
  const int linkError = errno;
  if (result != 0) {
    close(fd);
    if (linkError == EEXIST) return Taken(error);
    if (NoHardLinks(linkError) || linkError == ENOENT) return Placed::kLacking;
    return Withdrawn(error, WriteErrorFromErrno(linkError));
  }
  if (!CloseWritten(fd, error)) {
    RemoveWritten(dirFd, AtName(dirFd, hostDir, name));
    return Withdrawn(error, *error);
  }
  return Placed::kDone;
}

// A temporary name, written, then linked to the name and removed; where
// the file system has no hard links, renamed without replacing. With a
// handle on the folder (`dirFd`, else -1) every call goes relative to it.
Placed PlaceThroughTemporaryName(const std::string& hostDir, int dirFd, const std::string& name,
                                 std::string_view bytes, int* error) {
  const std::string target = AtName(dirFd, hostDir, name);
  std::string temporary;
  int fd = -1;
  // A name left by an earlier process of the same id is skipped.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = AtName(dirFd, hostDir, std::string(kTemporaryPrefix) +
                                           std::to_string(++temporarySerial) + "-" +
                                           IdentityFileNamePart(OwnIdentity()) +
                                           std::string(kTemporarySuffix));
    fd = CreateExclusive(dirFd, temporary);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Fail(error, DosErrorFromErrno(errno));
    return Placed::kFailed;
  }
  lastNewFile.step = NewFileStep::kTemporaryLink;
  if (WriteAndClose(fd, dirFd, temporary, bytes, error) != Placed::kDone) return Placed::kFailed;

  int result = -1;
  if (StepLacked(kLackHardLinks)) {
    errno = EPERM;
  } else {
    BeforeNewFileCall();
    // The plain link(2) by whole paths: the temporary name exists in the
    // held folder alone, so a folder swapped since cannot take the link.
    const std::string temporaryPath = dirFd >= 0 ? JoinHostPath(hostDir, temporary) : temporary;
    const std::string targetPath = dirFd >= 0 ? JoinHostPath(hostDir, target) : target;
    result = link(temporaryPath.c_str(), targetPath.c_str());
  }
  int err = errno;
  if (result == 0) {
    RemoveWritten(dirFd, temporary);
    return Placed::kDone;
  }
  if (err == EEXIST || !NoHardLinks(err)) {
    RemoveWritten(dirFd, temporary);
    return err == EEXIST ? Taken(error) : Withdrawn(error, WriteErrorFromErrno(err));
  }

  lastNewFile.step = NewFileStep::kNoReplaceRename;
  if (StepLacked(kLackNoReplaceRename)) {
    errno = EINVAL;
  } else {
    BeforeNewFileCall();
    result = renameat2(AtFolder(dirFd), temporary.c_str(), AtFolder(dirFd), target.c_str(),
                       RENAME_NOREPLACE);
  }
  err = errno;
  if (result == 0) return Placed::kDone;
  RemoveWritten(dirFd, temporary);
  if (err == EEXIST) return Taken(error);
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return Placed::kLacking;
  return Withdrawn(error, WriteErrorFromErrno(err));
}

// The name itself, created exclusively and written in place.
Placed PlaceInPlace(const std::string& hostDir, int dirFd, const std::string& name,
                    std::string_view bytes, int* error) {
  lastNewFile.step = NewFileStep::kCreateInPlace;
  const std::string target = AtName(dirFd, hostDir, name);
  const int fd = CreateExclusive(dirFd, target);
  if (fd < 0) {
    if (errno == EEXIST) return Taken(error);
    lastNewFile.step = NewFileStep::kNone;
    Fail(error, DosErrorFromErrno(errno));
    return Placed::kFailed;
  }
  return WriteAndClose(fd, dirFd, target, bytes, error);
}

// The resolution of the last new file's name, kept so that its texts keep
// their room from one new message to the next.
HostResolution newFileResolution;

bool WriteNewFileHeld(std::string_view path, std::string_view bytes, int* error) {
  return TrustedThenChecked([&](Freshness freshness) -> std::optional<bool> {
    HostResolution& resolution = newFileResolution;
    const NewName name = ResolveNewName(path, freshness, &resolution, error);
    if (name == NewName::kRecheck) return std::nullopt;
    if (name == NewName::kFailed) return false;
    const std::string& target = resolution.hostPath;
    const size_t slash = target.rfind('/');
    // The folder the name was looked up in, which the target joins the name to.
    const std::string& hostDir = resolution.hostDir;
    // A host name beginning with a dot is a hidden entry (see OpenAppendReached).
    if (target.compare(slash + 1, 1, ".") == 0) return Fail(error, kDosAccessDenied);

    // The folder is held, and every step creates relative to it, once the
    // walk to it under the link rule reached the folder the path leads to
    // now (the look-up of the free name has just checked that against the
    // folder's stat). Where no handle can be held, the walk is made anew
    // for every file and the steps go by path.
    LinkRefusal refusal;
    const std::string hostName = target.substr(slash + 1);
    int dirFd = StepLacked(kLackFolderHandles) ? -1 : HeldFolderHandle(hostDir, &refusal);
    LinkWalk reached;
    if (dirFd < 0 && refusal.link.empty()) HostPathFollowsLinkRule(hostDir, &refusal, &reached);
    if (!refusal.link.empty()) {
      NoteLinkRefusal(refusal);
      return Fail(error, kDosAccessDenied);
    }
    Placed placed = PlaceUnnamedFile(hostDir, dirFd, target, hostName, bytes, error);
    if (placed == Placed::kLacking) {
      placed = PlaceThroughTemporaryName(hostDir, dirFd, hostName, bytes, error);
    }
    if (placed == Placed::kLacking) placed = PlaceInPlace(hostDir, dirFd, hostName, bytes, error);
    if (placed == Placed::kDone) {
      NoteFolderEntryAdded(hostDir, hostName);
      return true;
    }
    // A folder found on trust that is gone: resolved again with it checked.
    const bool folderGone = *error == kDosFileNotFound || *error == kDosPathNotFound;
    if (!(folderGone && !lastNewFile.withdrawn &&
          MayBeStale(resolution, freshness, ENOENT))) {
      return false;
    }
    lastNewFile = NewFileReport{};
    return std::nullopt;
  });
}

}  // namespace

bool DosWriteNewFile(std::string_view path, std::string_view bytes, int* error) {
  lastNewFile = NewFileReport{};
  HoldStopSignals();
  errno = 0;
  const bool written = WriteNewFileHeld(path, bytes, error);
  if (!written && *error != kDosFileExists) {
    NoteFailure(lastNewFile.withdrawn ? "write" : "create", path, *error);
  }
  ReleaseStopSignals();
  return written;
}

const NewFileReport& LastNewFile() { return lastNewFile; }

bool LastNewFileWithdrawn() { return lastNewFile.withdrawn; }

namespace {

// Flush failures that only tell that the file system keeps nothing to flush
// are no loss.
bool FlushLost(int err) { return err != EINVAL && err != EROFS; }

}  // namespace

bool DosFlushNewFiles(const std::vector<std::string>& paths, int* error) {
  // Measured on ext4 with 600-byte files: one syncfs took 50 to 75 ms after
  // 2000 new files, a flush of each file 1.3 to 3.1 s; after 10 files the
  // single flushes took 7 to 26 ms, a syncfs up to 480 ms, since it also
  // writes what other programs left unwritten on that file system.
  constexpr size_t kFewFiles = 32;
  const bool few = paths.size() <= kFewFiles;
  std::vector<std::string> folders;
  std::vector<std::string> files;
  // The DOS paths of `files` and `folders`, for the report of a failed flush.
  std::vector<std::string_view> fileNames, folderNames;
  // Many files are flushed by their file systems, so only their folders
  // are resolved: a path whose DOS folder came just before needs nothing.
  std::string_view lastDosFolder;
  for (const std::string& path : paths) {
    const std::string_view dosFolder =
        std::string_view(path).substr(0, path.find_last_of("\\/:") + 1);
    if (!few && !lastDosFolder.empty() && dosFolder == lastDosFolder) continue;
    HostResolution resolution;
    int ignored = 0;
    if (!ResolveDosPath(path, Freshness::kTrustFound, &resolution, &ignored)) continue;
    lastDosFolder = dosFolder;
    files.push_back(resolution.hostPath);
    fileNames.push_back(path);
    const size_t slash = resolution.hostPath.rfind('/');
    std::string folder = slash == 0 ? "/" : resolution.hostPath.substr(0, slash);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
      folderNames.push_back(dosFolder);
    }
  }
  if (few) {
    for (size_t i = 0; i < files.size(); ++i) {
      const int fd = RetryInterrupted(
          [&] { return open(files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); });
      if (fd < 0) continue;
      const int result = RetryInterrupted([&] { return fdatasync(fd); });
      const int err = errno;
      close(fd);
      if (result != 0 && FlushLost(err)) {
        errno = err;
        NoteFailure("flush", fileNames[i], WriteErrorFromErrno(err));
        return Fail(error, WriteErrorFromErrno(err));
      }
    }
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    const int fd = RetryInterrupted(
        [&] { return open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) continue;
    const int result = RetryInterrupted([&] { return few ? fsync(fd) : syncfs(fd); });
    const int err = errno;
    close(fd);
    if (result != 0 && FlushLost(err)) {
      errno = err;
      NoteFailure(few ? "flush folder" : "flush file system", folderNames[i],
                  WriteErrorFromErrno(err));
      return Fail(error, WriteErrorFromErrno(err));
    }
  }
  return true;
}

int RemoveStaleTemporaryFiles(std::string_view folder) {
  HostResolution resolution;
  int error = 0;
  if (!ResolveDosPath(folder, Freshness::kChecked, &resolution, &error) || !resolution.exists) {
    return 0;
  }
  const std::string& hostDir = resolution.hostPath;
  // The cached listing serves: the scan has just read the folder afresh.
  int err = 0;
  std::shared_ptr<FolderListing> listing = CurrentFolderListing(hostDir, &err);
  if (listing == nullptr) return 0;
  std::vector<std::string> stale;
  size_t position = 0;
  std::string_view name;
  while (NextHostEntry(*listing, &position, ListingEnd(*listing), &name)) {
    if (name.size() <= kTemporaryPrefix.size() + kTemporarySuffix.size() ||
        name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
        name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
      continue;
    }
    std::string_view middle = name.substr(kTemporaryPrefix.size(), name.size() -
                                                                       kTemporaryPrefix.size() -
                                                                       kTemporarySuffix.size());
    const size_t dash = middle.find('-');
    ProcessIdentity identity;
    if (dash == std::string_view::npos ||
        !ParseIdentityFileNamePart(middle.substr(dash + 1), &identity)) {
      continue;
    }
    if (IdentityIsStale(identity)) stale.emplace_back(name);
  }
  int removed = 0;
  for (const std::string& staleName : stale) {
    if (unlink(JoinHostPath(hostDir, staleName).c_str()) == 0) {
      NoteFolderEntryRemoved(hostDir, staleName);
      ++removed;
    }
  }
  return removed;
}


}  // namespace platform
