#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/fault_plans.h"
#include "platform/folder_cache.h"
#include "platform/files_internal.h"
#include "platform/host_call.h"
#include "platform/stamps.h"
#include "platform/process_identity.h"

namespace platform {

namespace {

// A file opened for appending, as DosAppendPathStillNames compares it.
struct AppendedFile {
  std::string hostPath;  // the path walked to open it; empty: not opened by DosOpenAppend
  dev_t device = 0;
  ino_t inode = 0;
};

// Access of each open handle, by host descriptor; only descriptors this
// layer opened are valid handles, so a stray handle never reaches the
// program's standard streams.
struct OpenFileTable {
  std::vector<uint8_t> access;  // by descriptor: 0 = not ours, else 1 + kOpen* access
  std::vector<std::string> dosPath;  // by descriptor: the DOS path it was opened by
  // By descriptor, for a file opened for appending: the host path it was
  // opened by and the file's identity then (see DosAppendPathStillNames).
  std::vector<AppendedFile> appended;
};

OpenFileTable openFiles;

bool IsOurs(FileHandle handle) {
  return handle >= 0 && static_cast<size_t>(handle) < openFiles.access.size() &&
         openFiles.access[static_cast<size_t>(handle)] != 0;
}

void Register(int fd, uint8_t access) {
  if (static_cast<size_t>(fd) >= openFiles.access.size()) {
    openFiles.access.resize(static_cast<size_t>(fd) + 16, 0);
  }
  openFiles.access[static_cast<size_t>(fd)] = static_cast<uint8_t>(1 + access);
}

}  // namespace

// Write failures that the host reports as I/O errors are DOS write errors.
int WriteErrorFromErrno(int err) {
  int code = DosErrorFromErrno(err);
  return code == kDosDiskReadError ? kDosDiskWriteError : code;
}

// Notes in LastFailedOperation that `operation` on the DOS path `path`
// failed with `code`, for a fatal stop's report; errno, when it is what
// gave that code, is the host's reason. Returns false, for the caller to
// pass on. Only failures come here, so the path's resolution costs nothing
// on the way that succeeds.
bool NoteFailure(const char* operation, std::string_view path, int code) {
  const int err = errno;
  FailedOperation& failed = LastFailedOperation();
  failed.code = code;
  failed.operation = operation;
  failed.hostErrno =
      err != 0 && (DosErrorFromErrno(err) == code || WriteErrorFromErrno(err) == code) ? err : 0;
  failed.dosPath.clear();
  failed.hostPath.clear();
  if (!path.empty()) {
    failed.dosPath = FullPath(path);
    HostResolution resolution;
    int ignored = 0;
    if (ResolveDosPath(path, Freshness::kTrustFound, &resolution, &ignored)) {
      failed.hostPath = resolution.hostPath;
    }
  }
  errno = err;
  return false;
}

namespace {

// Keeps the DOS path that the new handle `fd` was opened by, so that a
// failure of a later call on it can name the file.
void NoteOpened(int fd, std::string_view path) {
  if (openFiles.dosPath.size() < openFiles.access.size()) {
    openFiles.dosPath.resize(openFiles.access.size());
  }
  openFiles.dosPath[static_cast<size_t>(fd)].assign(path);
}

// Fails `operation` on `handle` with `code` (NoteFailure with the path it
// was opened by).
bool HandleFailure(const char* operation, FileHandle handle, int* error, int code) {
  const bool named = IsOurs(handle) && static_cast<size_t>(handle) < openFiles.dosPath.size();
  NoteFailure(operation, named ? openFiles.dosPath[static_cast<size_t>(handle)] : "", code);
  return Fail(error, code);
}

// A write on `handle` that stopped short with the host error `err` (a full
// disk): DOS reports the count written and no error, and the caller's check
// of the count stops the run with a disk write error, so that is noted.
bool ShortWrite(FileHandle handle, int err) {
  errno = err;
  int ignored = 0;
  HandleFailure("write", handle, &ignored, kDosDiskWriteError);
  return true;
}

// Resolves the name of a file to create, open or delete; a name with
// wildcards or a bare drive root is refused with `badNameError`.
bool ResolveFileName(std::string_view path, Freshness freshness, HostResolution* resolution,
                     int* error, int badNameError) {
  if (!ResolveDosPath(path, freshness, resolution, error)) return false;
  if (resolution->lastDos.empty()) return Fail(error, kDosAccessDenied);
  if (HasWildcards(resolution->lastDos)) return Fail(error, badNameError);
  return true;
}

// Opens an existing host file. Only plain files are files to DOS: a
// directory, pipe or device gives access denied. The file is opened without
// blocking to find that out (opening a pipe for reading alone waits for a
// writer), except for reading and writing an entry the folder's listing
// shows as a plain file: a pipe opened for reading and writing
// does not wait. With `refuseUnwritable` a file without any write
// permission bit is refused too (see IsReadOnly): the kernel refuses
// writing it to everyone but a privileged process. `*hostError` is the
// errno of a failed open, 0 for any other failure.
bool OpenHost(const std::string& hostPath, int flags, uint8_t access, EntryKind kind,
              bool refuseUnwritable, FileHandle* handle, int* error, int* hostError) {
  *hostError = 0;
  bool blocking = kind == EntryKind::kFile && (flags & O_ACCMODE) == O_RDWR;
  const int fd = RetryInterrupted(
      [&] { return open(hostPath.c_str(), flags | O_CLOEXEC | (blocking ? 0 : O_NONBLOCK), 0666); });
  if (fd < 0) {
    *hostError = errno;
    return Fail(error, DosErrorFromErrno(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (refuseUnwritable && (st.st_mode & 0222) == 0)) {
    close(fd);
    return Fail(error, kDosAccessDenied);
  }
  // O_NONBLOCK is the only status flag this layer sets.
  if (!blocking) fcntl(fd, F_SETFL, 0);
  Register(fd, access);
  *handle = fd;
  return true;
}

}  // namespace

// Stats `path` (relative to `dirFd`); `flags` as for statx. False with errno
// set when the host cannot.
bool StatHost(int dirFd, const char* path, int flags, HostStat* out) {
  struct statx sx;
  // A stat on FUSE or NFS can be interrupted too.
  if (RetryInterrupted([&] {
        return statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT,
                     STATX_TYPE | STATX_MODE | STATX_UID | STATX_SIZE | STATX_MNT_ID, &sx);
      }) != 0) {
    return false;
  }
  constexpr uint64_t kFrozen = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  out->mode = sx.stx_mode;
  out->owner = sx.stx_uid;
  out->size = sx.stx_size;
  out->attributesKnown = (sx.stx_attributes_mask & kFrozen) == kFrozen;
  out->frozen = (sx.stx_attributes & kFrozen) != 0;
  out->mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
                   (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  out->mountId = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : 0;
  return true;
}

HostFacts hostFacts;

namespace {

// Whether the mount holding the entry `path` (relative to the folder
// `dirFd`) is read-only; false in `*known` when that cannot be told.
bool MountReadOnly(const HostStat& st, int dirFd, const char* path, bool* known) {
  *known = st.mountId != 0;
  if (!*known) return false;
  for (const MountSeen& seen : hostFacts.mountsSeen) {
    if (seen.id == st.mountId) return seen.readOnly;
  }
  struct statvfs vfs;
  int result;
  if (dirFd == AT_FDCWD) {
    result = statvfs(path, &vfs);
  } else if (!st.mountRoot) {
    result = fstatvfs(dirFd, &vfs);  // an entry that is no mount point lies on its folder's
  } else {
    result = -1;
  }
  if (result != 0) {
    *known = false;
    return false;
  }
  bool readOnly = (vfs.f_flag & ST_RDONLY) != 0;
  hostFacts.mountsSeen.push_back({st.mountId, readOnly});
  return readOnly;
}

}  // namespace

void ForgetMountsSeen() { hostFacts.mountsSeen.clear(); }

// DOS read-only: the process may not write the entry; and an entry without
// any write permission bit is read-only even to a process allowed to write
// anything, so that a file protected with chmod a-w stays protected for a
// run as root. The owner's right to write is its mode's owner bit (access
// lists leave the owner's entry as the mode has it) unless the entry is
// immutable or append-only or its mount read-only; anything else (other
// users' entries, an owner bit that a write bit elsewhere may override) is
// asked of the kernel. Security modules beyond the permission bits are seen
// by the open that writes.
bool IsReadOnly(int dirFd, const char* path, const HostStat& st) {
  if ((st.mode & 0222) == 0) return true;
  if (st.attributesKnown && st.frozen) return true;
  static const uid_t euid = geteuid();
  bool known = st.attributesKnown && euid == st.owner && (st.mode & S_IWUSR) != 0;
  if (known) {
    bool readOnlyMount = MountReadOnly(st, dirFd, path, &known);
    if (known) return readOnlyMount;
  }
  return faccessat(dirFd, path, W_OK, AT_EACCESS) != 0;
}

NewName ResolveNewName(std::string_view path, Freshness freshness, HostResolution* resolution,
                       int* error) {
  if (!ResolveFileName(path, freshness, resolution, error, kDosPathNotFound)) {
    return NewName::kFailed;
  }
  if (!resolution->exists) return NewName::kFree;
  if (freshness == Freshness::kTrustFound) return NewName::kRecheck;
  Fail(error, kDosFileExists);
  return NewName::kFailed;
}

namespace {

// The open file that meets the planned read fault, and the reads of it that
// still succeed; -1 when no open file is planned to fail.
FileHandle faultyReadHandle = -1;
long faultyReadsLeft = 0;

}  // namespace

bool ReadFaultPlannedAt(const std::string& hostPath, ReadFaultPlace place) {
  const PlannedReadFault& fault = PlannedReadIoFault();
  if (fault.hostName.empty() || fault.place != place || hostPath.size() <= fault.hostName.size()) {
    return false;
  }
  const size_t start = hostPath.size() - fault.hostName.size();
  return hostPath[start - 1] == '/' &&
         hostPath.compare(start, std::string::npos, fault.hostName) == 0;
}

namespace {

bool OpenByPath(std::string_view path, uint8_t mode, FileHandle* handle, int* error) {
  uint8_t access = mode & 0x07;
  if (access > kOpenReadWrite) return Fail(error, kDosInvalidAccess);
  int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  return TrustedThenChecked([&](Freshness freshness) -> std::optional<bool> {
    HostResolution resolution;
    if (!ResolveFileName(path, freshness, &resolution, error, kDosFileNotFound)) return false;
    const bool faultPlanned = ReadFaultPlannedAt(resolution.hostPath, ReadFaultPlace::kOpenOrRead);
    if (faultPlanned && PlannedReadIoFault().readsBeforeFault < 0) {
      return Fail(error, DosErrorFromErrno(PlannedReadIoFault().hostErrno));
    }
    int hostError = 0;
    // Write access is the kernel's to grant (it refuses a read-only file or
    // a directory before anything is written).
    if (OpenHost(resolution.hostPath, flags, access, resolution.kind, access != kOpenRead, handle,
                 error, &hostError)) {
      if (faultPlanned) {
        faultyReadHandle = *handle;
        faultyReadsLeft = PlannedReadIoFault().readsBeforeFault;
      }
      return true;
    }
    if (!MayBeStale(resolution, freshness, hostError)) return false;
    return std::nullopt;
  });
}

}  // namespace

bool DosOpen(std::string_view path, uint8_t mode, FileHandle* handle, int* error) {
  errno = 0;
  if (!OpenByPath(path, mode, handle, error)) return NoteFailure("open", path, *error);
  NoteOpened(*handle, path);
  return true;
}

bool DosOpenFound(const DosSearch& search, size_t place, std::string_view dosPath, uint8_t mode,
                  FileHandle* handle, int* error) {
  std::string_view listedName;
  EntryKind listedKind = EntryKind::kUnknown;
  if (search.listing == nullptr || place == DosDirEntry::kNotPlaced ||
      !ListedEntryAt(*search.listing, place, &listedName, &listedKind)) {
    return DosOpen(dosPath, mode, handle, error);
  }
  const std::string hostName(listedName);
  const bool listedFile = listedKind == EntryKind::kFile;
  const int folderFd = search.folderFd;
  const PlannedReadFault& fault = PlannedReadIoFault();
  const bool faultPlanned = !fault.hostName.empty() && fault.hostName == hostName &&
                            fault.place == ReadFaultPlace::kOpenOrRead;
  if ((mode & 0x07) != kOpenRead || folderFd < 0 || hostName.empty() ||
      (faultPlanned && fault.readsBeforeFault < 0)) {
    return DosOpen(dosPath, mode, handle, error);
  }
  int fd = -1;
  if (StepLacked(kLackFolderHandles)) {
    errno = EOPNOTSUPP;
  } else {
    fd = RetryInterrupted(
        [&] { return openat(folderFd, hostName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  }
  // Whatever went wrong (an entry gone since the listing, a file system
  // without relative opens) the open by path gives today's answer.
  if (fd < 0) return DosOpen(dosPath, mode, handle, error);
  struct stat st;
  if (!listedFile && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    errno = 0;
    NoteFailure("open", dosPath, kDosAccessDenied);
    return Fail(error, kDosAccessDenied);
  }
  Register(fd, kOpenRead);
  NoteOpened(fd, dosPath);
  *handle = fd;
  if (faultPlanned) {
    faultyReadHandle = fd;
    faultyReadsLeft = fault.readsBeforeFault;
  }
  return true;
}

namespace {

void FillEntryStat(const struct stat& st, HostEntryStat* entry) {
  entry->kind = S_ISREG(st.st_mode)   ? HostEntryKind::kFile
                : S_ISLNK(st.st_mode) ? HostEntryKind::kLink
                : S_ISDIR(st.st_mode) ? HostEntryKind::kDirectory
                                      : HostEntryKind::kOther;
  entry->device = st.st_dev;
  entry->inode = st.st_ino;
  entry->modifiedNs = Nanoseconds(st.st_mtim);
  entry->changedNs = Nanoseconds(st.st_ctim);
  entry->owner = st.st_uid;
  entry->size = static_cast<uint64_t>(st.st_size);
}

// `result` of a stat call as HostEntryStat: a name that is not there is
// kMissing, any other failure its DOS error code.
bool EntryStatResult(int result, const struct stat& st, HostEntryStat* entry, int* error) {
  *entry = HostEntryStat();
  if (result == 0) {
    FillEntryStat(st, entry);
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) return true;
  return Fail(error, DosErrorFromErrno(errno));
}

// Opens `hostPath` as a folder handle, or gives -1 where handles are lacked.
int OpenFolderHandle(const std::string& hostPath, int* err) {
  *err = 0;
  if (StepLacked(kLackFolderHandles)) return -1;
  const int fd =
      RetryInterrupted([&] { return open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0 && errno != EOPNOTSUPP) *err = errno;
  return fd;
}

// Holds the host folder `hostPath`; its identity comes from the handle, or,
// by path, from a stat that follows the path as the later calls will.
bool HoldHostFolder(const std::string& hostPath, HeldFolder* held, int* error) {
  *held = HeldFolder();
  int err = 0;
  const int fd = OpenFolderHandle(hostPath, &err);
  if (err != 0) return Fail(error, DosErrorFromErrno(err));
  struct stat st;
  const int result = fd >= 0 ? fstat(fd, &st) : stat(hostPath.c_str(), &st);
  if (result != 0 || !S_ISDIR(st.st_mode)) {
    const int code = result != 0 ? DosErrorFromErrno(errno) : kDosPathNotFound;
    if (fd >= 0) close(fd);
    return Fail(error, code);
  }
  held->fd = fd;
  held->hostPath = hostPath;
  held->device = st.st_dev;
  held->inode = st.st_ino;
  return true;
}

}  // namespace

bool DosHoldFolder(std::string_view dosFolder, HeldFolder* held, int* error) {
  std::string full = FullPath(dosFolder);
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  std::string mapped;
  HostResolution resolution;
  if (!MappedHostPath(full, Freshness::kChecked, &mapped, &resolution, error)) return false;
  if (!resolution.exists) return Fail(error, kDosPathNotFound);
  // Every component under the link rule, from the folder the map names.
  LinkRefusal refusal;
  LinkWalk walk;
  if (!HostPathFollowsLinkRule(mapped, &refusal, &walk)) return Fail(error, kDosAccessDenied);
  if (!HoldHostFolder(resolution.hostPath, held, error)) return false;
  // Swapped between the walk and the hold: what is held was not judged.
  if (!walk.exists || walk.device != held->device || walk.inode != held->inode) {
    DosReleaseFolder(held);
    return Fail(error, kDosAccessDenied);
  }
  return true;
}

bool DosHoldFolderOf(std::string_view dosPath, HeldFolder* held, std::string* hostName,
                     int* error) {
  const std::string full = FullPath(dosPath);
  const size_t slash = full.rfind('\\');
  if (slash == std::string::npos || slash + 1 >= full.size()) return Fail(error, kDosPathNotFound);
  HostResolution resolution;
  if (!ResolveDosPath(full, Freshness::kChecked, &resolution, error)) return false;
  *hostName = resolution.hostPath.substr(resolution.hostPath.rfind('/') + 1);
  return DosHoldFolder(std::string_view(full).substr(0, slash + 1), held, error);
}

void DosReleaseFolder(HeldFolder* held) {
  if (held->fd >= 0) close(held->fd);
  *held = HeldFolder();
}

bool DosStatAt(const HeldFolder& held, const std::string& hostName, bool followLink,
               HostEntryStat* entry, int* error) {
  struct stat st;
  const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  const int result = held.fd >= 0
                         ? fstatat(held.fd, hostName.c_str(), &st, flags)
                         : fstatat(AT_FDCWD, JoinHostPath(held.hostPath, hostName).c_str(), &st,
                                   flags);
  return EntryStatResult(result, st, entry, error);
}

bool HostEntryAt(const std::string& hostPath, HostEntryStat* entry, int* error) {
  struct stat st;
  const int result = lstat(hostPath.c_str(), &st);
  return EntryStatResult(result, st, entry, error);
}

bool DosHandleStat(FileHandle handle, HostEntryStat* entry, int* error) {
  if (!IsOurs(handle)) return Fail(error, kDosInvalidHandle);
  struct stat st;
  const int result = fstat(handle, &st);
  if (result != 0) return Fail(error, DosErrorFromErrno(errno));
  return EntryStatResult(result, st, entry, error);
}

bool DosHandleStamp(FileHandle handle, HostEntryStat* entry, bool* settled, int* error) {
  *settled = false;
  if (!DosHandleStat(handle, entry, error)) return false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  *settled = !ReadTooSoon(entry->modifiedNs, entry->changedNs, now);
  return true;
}

bool LinkAllowedIn(const HeldFolder& held, const std::string& hostName) {
  LinkRefusal refusal;
  LinkWalk walk;
  return HostPathFollowsLinkRule(JoinHostPath(held.hostPath, hostName), &refusal, &walk);
}

bool DosUnlinkAt(const HeldFolder& held, const std::string& hostName, int* error) {
  const std::string hostPath = JoinHostPath(held.hostPath, hostName);
  const int result = held.fd >= 0 ? unlinkat(held.fd, hostName.c_str(), 0)
                                  : unlink(hostPath.c_str());
  if (result != 0) return Fail(error, DosErrorFromErrno(errno));
  NoteHostEntryRemoved(hostPath);
  return true;
}

namespace {

// Opens for appending the entry the walk `end` reached, relative to the
// folder it holds (by path where it walked by path): an existing plain file
// with some write bit, or a new file created exclusively where nothing of
// that name is; never through a link, so that a link put there after the
// walk is refused, not followed. `*again` tells that the entry changed
// between the walk and the open, so that the walk is made anew.
bool OpenAppendReached(const LinkWalk& end, FileHandle* handle, int* error, int* hostError,
                       bool* again) {
  *again = false;
  const int at = end.folderFd >= 0 ? end.folderFd : AT_FDCWD;
  const std::string name = end.folderFd >= 0 ? end.name : JoinHostPath(end.folderPath, end.name);
  int fd;
  if (end.exists) {
    fd = RetryInterrupted([&] {
      return openat(at, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
  } else {
    // A host name that begins with a dot is a hidden entry seen under the
    // name after the dot: created, ".NM" would stand for the folder NM beside
    // it. DOS names never begin with a dot, so such a name is refused.
    if (end.name.compare(0, 1, ".") == 0) return Fail(error, kDosAccessDenied);
    fd = RetryInterrupted([&] {
      return openat(at, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
    });
  }
  if (fd < 0) {
    *hostError = errno;
    // A link put there since the walk (ELOOP), or an entry made or removed.
    *again = errno == ELOOP || errno == EEXIST || (end.exists && errno == ENOENT);
    // A pipe without a reader refuses a write-only open that does not wait.
    return Fail(error, errno == ENXIO ? kDosAccessDenied : DosErrorFromErrno(errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) {
    close(fd);
    return Fail(error, kDosAccessDenied);
  }
  fcntl(fd, F_SETFL, O_APPEND);  // no longer without blocking; still appending
  Register(fd, kOpenWrite);
  if (openFiles.appended.size() < openFiles.access.size()) {
    openFiles.appended.resize(openFiles.access.size());
  }
  AppendedFile& appended = openFiles.appended[static_cast<size_t>(fd)];
  appended.hostPath.clear();  // named by DosOpenAppend once the open is through
  appended.device = st.st_dev;
  appended.inode = st.st_ino;
  *handle = fd;
  return true;
}

// The folder of the last file opened for appending (the log, opened again
// when it was moved away), held once a walk under the link rule reached it,
// so that the next open costs a stat of the folder's path and the open:
// while the path leads to that same folder, nothing on the way can have been
// swapped for a link that leads elsewhere.
struct HeldAppendFolder {
  std::string path;  // the folder's host path as the drive map names it
  int fd = -1;       // an O_PATH handle on it; -1 when none is held
  dev_t device = 0;
  ino_t inode = 0;
};
HeldAppendFolder appendFolder;

void ForgetAppendFolder() {
  if (appendFolder.fd >= 0) close(appendFolder.fd);
  appendFolder = HeldAppendFolder();
}

// Opens `name` in the held folder when `folder` still leads to it: true when
// that answered (opened, or failed for good), false when the walk must
// decide (no folder held, the path leads elsewhere, a link is there).
bool OpenInHeldAppendFolder(const std::string& folder, const std::string& name,
                            FileHandle* handle, int* error, int* hostError, bool* created,
                            bool* answered) {
  *answered = false;
  struct stat st;
  if (appendFolder.fd < 0 || StepLacked(kLackFolderHandles) || appendFolder.path != folder ||
      stat(folder.c_str(), &st) != 0 ||
      st.st_dev != appendFolder.device || st.st_ino != appendFolder.inode) {
    return false;
  }
  for (bool exists : {true, false}) {
    LinkWalk end;
    end.exists = exists;
    end.folderFd = appendFolder.fd;
    end.folderPath = folder;
    end.name = name;
    bool again = false;
    if (OpenAppendReached(end, handle, error, hostError, &again)) {
      *answered = true;
      *created = !exists;
      return true;
    }
    // A missing file is created; anything else met goes to the walk.
    if (!(exists && *hostError == ENOENT)) {
      *answered = !again && *hostError != ELOOP;
      return false;
    }
  }
  return false;
}

// Walks `mapped` under the link rule and opens what it reaches for
// appending (see DosOpenAppend). `*created` tells that the file is new.
bool OpenAppendHost(const std::string& mapped, FileHandle* handle, int* error, int* hostError,
                    bool* untrustedLink, bool* created) {
  *hostError = 0;
  *created = false;
  const size_t slash = mapped.rfind('/');
  const std::string folder = slash == 0 ? "/" : mapped.substr(0, slash);
  bool answered = false;
  if (OpenInHeldAppendFolder(folder, mapped.substr(slash + 1), handle, error, hostError, created,
                             &answered)) {
    return true;
  }
  if (answered) return false;
  ForgetAppendFolder();
  // A swap met between the walk and the open is walked again, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    LinkRefusal refusal;
    LinkWalk end;
    if (!HostPathFollowsLinkRule(mapped, &refusal, &end, true)) {
      *untrustedLink = true;
      return Fail(error, kDosAccessDenied);
    }
    if (end.tooManyLinks) return Fail(error, kDosPathNotFound);
    if (!end.folderReached) {
      *hostError = ENOENT;
      return Fail(error, kDosPathNotFound);
    }
    // A link that leads nowhere creates nothing.
    if (!end.exists && end.endsInLink) {
      if (end.folderFd >= 0) close(end.folderFd);
      return Fail(error, kDosFileNotFound);
    }
    bool again = false;
    const bool opened = OpenAppendReached(end, handle, error, hostError, &again);
    struct stat st;
    // The folder is held for the next line when the path names it as it is.
    if (opened && !end.endsInLink && end.folderFd >= 0 && fstat(end.folderFd, &st) == 0) {
      appendFolder.path = folder;
      appendFolder.fd = end.folderFd;
      appendFolder.device = st.st_dev;
      appendFolder.inode = st.st_ino;
    } else if (end.folderFd >= 0) {
      close(end.folderFd);
    }
    if (opened) {
      *created = !end.exists;
      return true;
    }
    if (!again) return false;
  }
  return false;
}

}  // namespace

namespace {

bool OpenAppendByPath(std::string_view path, FileHandle* handle, int* error, bool* untrustedLink,
                      std::string* hostPath) {
  *untrustedLink = false;
  return TrustedThenChecked([&](Freshness freshness) -> std::optional<bool> {
    HostResolution resolution;
    std::string mapped;
    if (!MappedHostPath(path, freshness, &mapped, &resolution, error)) return false;
    if (resolution.lastDos.empty()) return Fail(error, kDosAccessDenied);
    if (HasWildcards(resolution.lastDos)) return Fail(error, kDosPathNotFound);
    // Every component from "/" is walked under the link rule, the folders
    // on the way included: a user who owns a folder above the log could
    // otherwise turn the folder that holds it into a link to root's.
    int hostError = 0;
    bool created = false;
    if (OpenAppendHost(mapped, handle, error, &hostError, untrustedLink, &created)) {
      if (created) NoteHostEntryAdded(resolution.hostPath);
      *hostPath = mapped;
      return true;
    }
    if (*untrustedLink || !MayBeStale(resolution, freshness, hostError)) return false;
    return std::nullopt;
  });
}

}  // namespace

bool DosOpenAppend(std::string_view path, FileHandle* handle, int* error, bool* untrustedLink) {
  errno = 0;
  std::string hostPath;
  if (!OpenAppendByPath(path, handle, error, untrustedLink, &hostPath)) {
    return NoteFailure("open", path, *error);
  }
  NoteOpened(*handle, path);
  openFiles.appended[static_cast<size_t>(*handle)].hostPath = std::move(hostPath);
  return true;
}

bool DosAppendPathStillNames(FileHandle handle) {
  if (!IsOurs(handle) || static_cast<size_t>(handle) >= openFiles.appended.size()) return false;
  const AppendedFile& appended = openFiles.appended[static_cast<size_t>(handle)];
  if (appended.hostPath.empty()) return false;
  struct stat st;
  return stat(appended.hostPath.c_str(), &st) == 0 && st.st_dev == appended.device &&
         st.st_ino == appended.inode;
}

bool DosSeek(FileHandle handle, uint32_t offset, int* error) {
  if (!IsOurs(handle)) return HandleFailure("seek", handle, error, kDosInvalidHandle);
  errno = 0;
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return HandleFailure("seek", handle, error, DosErrorFromErrno(errno));
  }
  return true;
}

bool DosRead(FileHandle handle, void* buffer, uint32_t count, uint32_t* done, int* error) {
  *done = 0;
  errno = 0;
  if (!IsOurs(handle)) return HandleFailure("read", handle, error, kDosInvalidHandle);
  if (openFiles.access[static_cast<size_t>(handle)] == 1 + kOpenWrite) {
    return HandleFailure("read", handle, error, kDosAccessDenied);
  }
  if (handle == faultyReadHandle && faultyReadsLeft-- <= 0) {
    errno = PlannedReadIoFault().hostErrno;
    return HandleFailure("read", handle, error, DosErrorFromErrno(errno));
  }
  char* bytes = static_cast<char*>(buffer);
  while (*done < count) {
    const ssize_t n = RetryInterrupted([&] { return read(handle, bytes + *done, count - *done); });
    if (n < 0) return HandleFailure("read", handle, error, DosErrorFromErrno(errno));
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
    // A plain file reads short only at its end: one more read would only
    // be told so.
    if (static_cast<uint32_t>(n) < count - (*done - static_cast<uint32_t>(n))) break;
  }
  return true;
}

bool DosWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* done,
              int* error) {
  *done = 0;
  errno = 0;
  if (!IsOurs(handle)) return HandleFailure("write", handle, error, kDosInvalidHandle);
  if (openFiles.access[static_cast<size_t>(handle)] == 1 + kOpenRead) {
    return HandleFailure("write", handle, error, kDosAccessDenied);
  }
  if (count == 0) return true;
  PlannedFault& fault = PlannedIoFault();
  if (fault.armed && !fault.newFilesOnly) {
    if (fault.writesBeforeFault <= 0) return ShortWrite(handle, ENOSPC);
    --fault.writesBeforeFault;
  }
  const char* bytes = static_cast<const char*>(buffer);
  while (*done < count) {
    const ssize_t n =
        RetryInterrupted([&] { return write(handle, bytes + *done, count - *done); });
    if (n < 0) {
      // A full disk, or a failure after part of the block, is a short write
      // as DOS reports it; the caller decides what the short count means.
      if (*done > 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
        return ShortWrite(handle, errno);
      }
      return HandleFailure("write", handle, error, WriteErrorFromErrno(errno));
    }
    if (n == 0) return ShortWrite(handle, ENOSPC);
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool DosClose(FileHandle handle, int* error) {
  if (!IsOurs(handle)) return HandleFailure("close", handle, error, kDosInvalidHandle);
  if (handle == faultyReadHandle) faultyReadHandle = -1;
  // The descriptor is gone even when close reports a failure; what it
  // reports are writes that did not reach the disk.
  errno = 0;
  const bool closed = close(handle) == 0 || errno == EINTR;
  if (!closed) HandleFailure("close", handle, error, WriteErrorFromErrno(errno));
  openFiles.access[static_cast<size_t>(handle)] = 0;
  if (static_cast<size_t>(handle) < openFiles.appended.size()) {
    openFiles.appended[static_cast<size_t>(handle)].hostPath.clear();
  }
  return closed;
}

namespace {

bool DeleteByPath(std::string_view path, int* error) {
  return TrustedThenChecked([&](Freshness freshness) -> std::optional<bool> {
    HostResolution resolution;
    if (!ResolveFileName(path, freshness, &resolution, error, kDosFileNotFound)) return false;
    const char* hostPath = resolution.hostPath.c_str();
    HostStat st;
    int hostError = 0;
    if (!StatHost(AT_FDCWD, hostPath, AT_SYMLINK_NOFOLLOW, &st)) {
      hostError = errno;
      if (MayBeStale(resolution, freshness, hostError)) return std::nullopt;
      return Fail(error, DosErrorFromErrno(hostError));
    }
    if (S_ISDIR(st.mode)) return Fail(error, kDosAccessDenied);
    if (!S_ISLNK(st.mode) && IsReadOnly(AT_FDCWD, hostPath, st)) {
      return Fail(error, kDosAccessDenied);
    }
    if (unlink(hostPath) != 0) {
      hostError = errno;
      if (MayBeStale(resolution, freshness, hostError)) return std::nullopt;
      return Fail(error, DosErrorFromErrno(hostError));
    }
    NoteHostEntryRemoved(resolution.hostPath);
    return true;
  });
}

}  // namespace

bool DosDelete(std::string_view path, int* error) {
  errno = 0;
  if (!DeleteByPath(path, error)) return NoteFailure("delete", path, *error);
  return true;
}

bool DosIsDirectory(std::string_view path) {
  int error = 0;
  return DosIsDirectory(path, &error);
}

namespace {

// What a look-up that failed to resolve with the DOS error `code`, or to
// stat with the errno `err`, reports: kDosOk where the entry or a folder on
// the way is just not there.
int ResolveFailure(int code) {
  return code == kDosPathNotFound || code == kDosFileNotFound ? kDosOk : code;
}
int StatFailure(int err) {
  return err == ENOENT || err == ENOTDIR ? kDosOk : DosErrorFromErrno(err);
}

}  // namespace

bool DosIsDirectory(std::string_view path, int* error) {
  *error = kDosOk;
  if (path.empty()) return DriveMapped(CurrentDrive());
  return TrustedThenChecked([&](Freshness freshness) -> std::optional<bool> {
    HostResolution resolution;
    int resolveError = 0;
    if (!ResolveDosPath(path, freshness, &resolution, &resolveError)) {
      *error = ResolveFailure(resolveError);
      return false;
    }
    int err = ENOENT;
    if (resolution.exists) {
      struct stat st;
      if (stat(resolution.hostPath.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
      err = errno;
    }
    if (!MayBeStale(resolution, freshness, err)) {
      *error = StatFailure(err);
      return false;
    }
    return std::nullopt;
  });
}

bool DosUserMay(std::string_view path, uint8_t need) {
  std::string host;
  int error = 0;
  if (!ResolveHostPath(FullPath(path), &host, &error)) return false;
  int mode = 0;
  if ((need & kMayRead) != 0) mode |= R_OK;
  if ((need & kMayWrite) != 0) mode |= W_OK;
  if ((need & kMaySearch) != 0) mode |= X_OK;
  // The real and the effective ids are the same for this program, so the
  // plain test (no AT_EACCESS) asks for the user it runs as.
  return faccessat(AT_FDCWD, host.c_str(), mode == 0 ? F_OK : mode, 0) == 0;
}

bool DosIsOrdinaryFile(std::string_view path) {
  int error = 0;
  return DosIsOrdinaryFile(path, &error);
}

namespace {

// The resolution of the file tested last, kept so that its texts keep their
// room: a send job tests every file again just before its message.
HostResolution testedFileResolution;

}  // namespace

bool DosIsOrdinaryFile(std::string_view path, int* error) {
  *error = kDosOk;
  if (HasWildcards(path)) return false;
  return TrustedThenChecked([&](Freshness freshness) -> std::optional<bool> {
    HostResolution& resolution = testedFileResolution;
    int resolveError = 0;
    if (!ResolveDosPath(path, freshness, &resolution, &resolveError)) {
      *error = ResolveFailure(resolveError);
      return false;
    }
    int err = ENOENT;
    if (resolution.exists) {
      const std::string_view hostName =
          std::string_view(resolution.hostPath).substr(resolution.hostPath.rfind('/') + 1);
      if (!hostName.empty() && hostName[0] == '.') return false;
      HostStat st;
      if (ReadFaultPlannedAt(resolution.hostPath, ReadFaultPlace::kStat)) {
        err = PlannedReadIoFault().hostErrno;
      } else if (StatHost(AT_FDCWD, resolution.hostPath.c_str(), 0, &st)) {
        return S_ISREG(st.mode);
      } else {
        err = errno;
      }
    }
    if (!MayBeStale(resolution, freshness, err)) {
      *error = StatFailure(err);
      return false;
    }
    return std::nullopt;
  });
}

}  // namespace platform
