#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/folder_cache.h"

namespace platform {

namespace {

// Access of each open handle, by host descriptor; only descriptors this
// layer opened are valid handles, so a stray handle never reaches the
// program's standard streams.
struct OpenFileTable {
  std::vector<uint8_t> access;  // by descriptor: 0 = not ours, else 1 + kOpen* access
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

bool Fail(int* error, int code) {
  *error = code;
  return false;
}

// Write failures that the host reports as I/O errors are DOS write errors.
int WriteErrorFromErrno(int err) {
  int code = DosErrorFromErrno(err);
  return code == kDosDiskReadError ? kDosDiskWriteError : code;
}

// DOS read-only: the process may not write the entry, or the entry has no
// write permission bit at all, so that a file protected with chmod a-w stays
// protected for a process allowed to write anything.
bool IsReadOnly(int dirFd, const char* path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || faccessat(dirFd, path, W_OK, AT_EACCESS) != 0;
}

// Resolves the name of a file to create, open or delete; a name with
// wildcards or a bare drive root is refused with `badNameError`.
bool ResolveFileName(std::string_view path, HostResolution* resolution, int* error,
                     int badNameError) {
  if (!ResolveDosPath(path, resolution, error)) return false;
  if (resolution->lastDos.empty()) return Fail(error, kDosAccessDenied);
  if (HasWildcards(resolution->lastDos)) return Fail(error, badNameError);
  return true;
}

// Refuses write access to an existing directory or read-only file before
// the host is asked (a truncating open would already have emptied it).
bool WritableOrAbsent(const std::string& hostPath, int* error) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode) || IsReadOnly(AT_FDCWD, hostPath.c_str(), st)) {
    return Fail(error, kDosAccessDenied);
  }
  return true;
}

// Opens a host file. Only plain files are files to DOS: a directory, pipe or
// device gives access denied (and a pipe is opened without blocking to find
// that out).
bool OpenHost(const std::string& hostPath, int flags, uint8_t access, FileHandle* handle,
              int* error) {
  int fd;
  do {
    fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(error, DosErrorFromErrno(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(error, kDosAccessDenied);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Register(fd, access);
  *handle = fd;
  return true;
}

}  // namespace

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kDosOk;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case EEXIST:
      return kDosFileExists;
    case EIO:
      return kDosDiskReadError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskWriteError;
    default:
      return kDosHardwareFailure;
  }
}

bool DosCreate(std::string_view path, FileHandle* handle, int* error) {
  HostResolution resolution;
  if (!ResolveFileName(path, &resolution, error, kDosPathNotFound)) return false;
  if (!WritableOrAbsent(resolution.hostPath, error)) return false;
  if (!OpenHost(resolution.hostPath, O_RDWR | O_CREAT | O_TRUNC, kOpenReadWrite, handle, error)) {
    return false;
  }
  if (!resolution.exists) NoteHostEntryAdded(resolution.hostPath);
  return true;
}

bool DosCreateNew(std::string_view path, FileHandle* handle, int* error) {
  HostResolution resolution;
  if (!ResolveFileName(path, &resolution, error, kDosPathNotFound)) return false;
  // The host only refuses the exact name; DOS names ignore case.
  if (resolution.exists) return Fail(error, kDosFileExists);
  if (!OpenHost(resolution.hostPath, O_RDWR | O_CREAT | O_EXCL, kOpenReadWrite, handle, error)) {
    return false;
  }
  NoteHostEntryAdded(resolution.hostPath);
  return true;
}

bool DosOpen(std::string_view path, uint8_t mode, FileHandle* handle, int* error) {
  uint8_t access = mode & 0x07;
  if (access > kOpenReadWrite) return Fail(error, kDosInvalidAccess);
  HostResolution resolution;
  if (!ResolveFileName(path, &resolution, error, kDosFileNotFound)) return false;
  if (access != kOpenRead && !WritableOrAbsent(resolution.hostPath, error)) return false;
  int flags = access == kOpenRead ? O_RDONLY : access == kOpenWrite ? O_WRONLY : O_RDWR;
  return OpenHost(resolution.hostPath, flags, access, handle, error);
}

bool DosSeek(FileHandle handle, uint32_t offset, int* error) {
  if (!IsOurs(handle)) return Fail(error, kDosInvalidHandle);
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return Fail(error, DosErrorFromErrno(errno));
  }
  return true;
}

bool DosSeekEnd(FileHandle handle, uint32_t* size, int* error) {
  if (!IsOurs(handle)) return Fail(error, kDosInvalidHandle);
  off_t end = lseek(handle, 0, SEEK_END);
  if (end < 0) return Fail(error, DosErrorFromErrno(errno));
  *size = end > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(end);
  return true;
}

bool DosRead(FileHandle handle, void* buffer, uint32_t count, uint32_t* done, int* error) {
  *done = 0;
  if (!IsOurs(handle)) return Fail(error, kDosInvalidHandle);
  if (openFiles.access[static_cast<size_t>(handle)] == 1 + kOpenWrite) {
    return Fail(error, kDosAccessDenied);
  }
  char* bytes = static_cast<char*>(buffer);
  while (*done < count) {
    ssize_t n = read(handle, bytes + *done, count - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(error, DosErrorFromErrno(errno));
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool DosWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* done,
              int* error) {
  *done = 0;
  if (!IsOurs(handle)) return Fail(error, kDosInvalidHandle);
  if (openFiles.access[static_cast<size_t>(handle)] == 1 + kOpenRead) {
    return Fail(error, kDosAccessDenied);
  }
  if (count == 0) return true;
  PlannedFault& fault = PlannedIoFault();
  if (fault.armed) {
    if (fault.writesBeforeFault <= 0) return true;
    --fault.writesBeforeFault;
  }
  const char* bytes = static_cast<const char*>(buffer);
  while (*done < count) {
    ssize_t n = write(handle, bytes + *done, count - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A full disk, or a failure after part of the block, is a short write
      // as DOS reports it; the caller decides what the short count means.
      if (*done > 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return true;
      return Fail(error, WriteErrorFromErrno(errno));
    }
    if (n == 0) return true;
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool DosTruncate(FileHandle handle, int* error) {
  if (!IsOurs(handle)) return Fail(error, kDosInvalidHandle);
  off_t here = lseek(handle, 0, SEEK_CUR);
  if (here < 0) return Fail(error, DosErrorFromErrno(errno));
  int result;
  do {
    result = ftruncate(handle, here);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Fail(error, errno == EINVAL ? kDosAccessDenied : WriteErrorFromErrno(errno));
  return true;
}

bool DosClose(FileHandle handle, int* error) {
  if (!IsOurs(handle)) return Fail(error, kDosInvalidHandle);
  openFiles.access[static_cast<size_t>(handle)] = 0;
  // The descriptor is gone even when close reports a failure; what it
  // reports are writes that did not reach the disk.
  if (close(handle) != 0 && errno != EINTR) return Fail(error, WriteErrorFromErrno(errno));
  return true;
}

bool DosDelete(std::string_view path, int* error) {
  HostResolution resolution;
  if (!ResolveFileName(path, &resolution, error, kDosFileNotFound)) return false;
  struct stat st;
  if (lstat(resolution.hostPath.c_str(), &st) != 0) return Fail(error, DosErrorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Fail(error, kDosAccessDenied);
  if (!S_ISLNK(st.st_mode) && IsReadOnly(AT_FDCWD, resolution.hostPath.c_str(), st)) {
    return Fail(error, kDosAccessDenied);
  }
  if (unlink(resolution.hostPath.c_str()) != 0) return Fail(error, DosErrorFromErrno(errno));
  NoteHostEntryRemoved(resolution.hostPath);
  return true;
}

bool DosIsDirectory(std::string_view path) {
  if (path.empty()) return DriveMapped(CurrentDrive());
  HostResolution resolution;
  int error = 0;
  if (!ResolveDosPath(path, &resolution, &error) || !resolution.exists) return false;
  struct stat st;
  return stat(resolution.hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Adds `entry` of the folder open as `dirFd` to the search when it is a plain
// file or a directory and the mask lets it through. Pipes, sockets and
// devices are never files to DOS, and an entry that vanished is skipped.
void AddMatch(int dirFd, const FolderEntry& entry, uint8_t attrMask, DosSearch* search) {
  struct stat st;
  if (fstatat(dirFd, entry.hostName.c_str(), &st, 0) != 0) return;
  uint8_t attr;
  if (S_ISDIR(st.st_mode)) {
    attr = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr = kAttrArchive;
  } else {
    return;
  }
  if (entry.hidden) attr |= kAttrHidden;
  uint8_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory);
  if ((special & ~attrMask) != 0) return;
  if (IsReadOnly(dirFd, entry.hostName.c_str(), st)) attr |= kAttrReadOnly;
  DosDirEntry found;
  found.name = entry.dosName;
  found.attr = attr;
  if (S_ISREG(st.st_mode)) {
    found.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
  }
  search->entries.push_back(std::move(found));
}

int SearchFolderError(int err) {
  return (err == ENOENT || err == ENOTDIR) ? kDosPathNotFound : DosErrorFromErrno(err);
}

}  // namespace

bool DosFindFirst(std::string_view pattern, uint8_t attrMask, DosSearch* search,
                  DosDirEntry* first, int* error) {
  search->entries.clear();
  search->next = 0;
  std::string full = FullPath(pattern);
  size_t slash = full.rfind('\\');
  std::string name = full.substr(slash + 1);
  HostResolution folder;
  if (!ResolveDosPath(std::string_view(full).substr(0, slash + 1), &folder, error)) return false;
  if (!folder.exists) return Fail(error, kDosPathNotFound);
  const std::string& hostDir = folder.hostPath;

  int dirFd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return Fail(error, SearchFolderError(errno));
  if (HasWildcards(name)) {
    // A search reads the folder afresh, which also renews the cache.
    int err = 0;
    const std::vector<FolderEntry>* entries = ReadFolderAfresh(hostDir, &err);
    if (entries == nullptr) {
      close(dirFd);
      return Fail(error, SearchFolderError(err));
    }
    for (const FolderEntry& entry : *entries) {
      if (entry.listed && MatchesDosPattern(name, entry.dosName)) {
        AddMatch(dirFd, entry, attrMask, search);
      }
    }
  } else if (IsValid83Name(name)) {
    // One name: the cached listing answers. The first entry of a valid 8.3
    // name is the one a search lists under it.
    FolderEntry entry;
    int err = 0;
    if (FindFolderEntry(hostDir, name, &entry, &err) == FolderLookup::kFound) {
      AddMatch(dirFd, entry, attrMask, search);
    }
  }
  close(dirFd);
  return DosFindNext(search, first, error);
}

bool DosFindNext(DosSearch* search, DosDirEntry* entry, int* error) {
  if (search->next >= search->entries.size()) return Fail(error, kDosNoMoreFiles);
  *entry = search->entries[search->next++];
  return true;
}

PlannedFault& PlannedIoFault() {
  static PlannedFault fault;
  return fault;
}

}  // namespace platform
