#include "platform/semaphore_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_errors.h"
#include "platform/drives.h"
#include "platform/fault_plans.h"
#include "platform/folder_cache.h"
#include "platform/host_call.h"
#include "platform/process_identity.h"

namespace platform {

namespace {

// File systems whose stamps are local times (statfs f_type): FAT as vfat
// and msdos share one magic; exFAT may store no offset.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;

unsigned long privateSerial = 0;  // the last serial PrivateSemaphoreName gave

int OpenNoFollow(const char* path) {
  return RetryInterrupted(
      [&] { return open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); });
}

// Reads up to `size` bytes; false on a read error.
bool ReadUpTo(int fd, char* buffer, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t got = RetryInterrupted([&] { return read(fd, buffer + *done, size - *done); });
    if (got < 0) return false;
    if (got == 0) break;
    *done += static_cast<size_t>(got);
  }
  return true;
}

// Whether the open file `fd` is the plain file `key` holding exactly
// `content`; the file's bytes tell a file of a reused inode number apart.
bool IsTheFileMeant(int fd, const SemaphoreFileKey& key, const char* content, size_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_dev) != key.device ||
      static_cast<uint64_t>(st.st_ino) != key.inode) {
    return false;
  }
  char bytes[kSemaphoreContentMax + 1];
  if (size > kSemaphoreContentMax) return false;
  size_t done = 0;
  if (!ReadUpTo(fd, bytes, size + 1, &done)) return false;
  return done == size && std::memcmp(bytes, content, size) == 0;
}

// Errors that tell that the file system cannot rename the entry at all.
bool NoRename(int err) {
  return err == EPERM || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

bool SameEntry(const char* path, const SemaphoreFileKey& key) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_dev) == key.device &&
         static_cast<uint64_t>(st.st_ino) == key.inode;
}

// Gives the entry moved to `privatePath` by mistake its name `hostPath`
// back, never over an entry that took the name meanwhile: that one carries
// the name's meaning now, and the one moved is then removed.
void PutBack(const char* privatePath, const char* hostPath) {
  const unsigned lacked = PlannedIoFault().lackedSteps;
  const int renamed = (lacked & kLackNoReplaceRename) != 0
                          ? (errno = EINVAL, -1)
                          : renameat2(AT_FDCWD, privatePath, AT_FDCWD, hostPath, RENAME_NOREPLACE);
  if (renamed == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // No RENAME_NOREPLACE (NFS, older SMB): a hard link does not replace either.
    const int linked = (lacked & kLackHardLinks) != 0 ? (errno = EPERM, -1)
                                                       : link(privatePath, hostPath);
    if (linked == 0) {
      unlink(privatePath);
      return;
    }
    err = errno;
    if (err != EEXIST) {
      // No hard links either (vfat): the plain rename, after a look that the
      // name is still free; only an entry made between the two is replaced.
      struct stat st;
      if (lstat(hostPath, &st) != 0 && errno == ENOENT && rename(privatePath, hostPath) == 0) {
        return;
      }
    }
  }
  unlink(privatePath);
}

}  // namespace

PlannedSemaphoreFault& PlannedSemaphoreIoFault() {
  static PlannedSemaphoreFault fault;
  return fault;
}

bool LookAtSemaphoreFile(std::string_view dosPath, SemaphoreFileLook* look, int* error) {
  *look = SemaphoreFileLook();
  HostResolution resolution;
  if (!ResolveDosPath(dosPath, Freshness::kChecked, &resolution, error)) return false;
  if (!resolution.exists) {
    *error = kDosFileNotFound;
    return false;
  }
  const char* hostPath = resolution.hostPath.c_str();
  struct stat st;
  if (lstat(hostPath, &st) != 0) {
    *error = DosErrorFromErrno(errno);
    return false;
  }
  look->stampKnown = true;
  look->stampSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  struct statfs fs;
  look->localTimes = PlannedSemaphoreIoFault().localTimes ||
                     (statfs(hostPath, &fs) == 0 && (static_cast<long>(fs.f_type) == kMsdosMagic ||
                                                     static_cast<long>(fs.f_type) == kExfatMagic));
  if (!S_ISREG(st.st_mode)) return true;
  const int fd = OpenNoFollow(hostPath);
  if (fd < 0) return true;  // replaced by a link or another entry since, or unreadable
  struct stat opened;
  char bytes[kSemaphoreContentMax + 1];
  size_t done = 0;
  if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      ReadUpTo(fd, bytes, sizeof bytes, &done)) {
    look->plainFile = true;
    look->key.device = static_cast<uint64_t>(opened.st_dev);
    look->key.inode = static_cast<uint64_t>(opened.st_ino);
    look->stampSeconds = static_cast<int64_t>(opened.st_mtim.tv_sec);
    look->cutShort = done > kSemaphoreContentMax;
    look->content.assign(bytes, done > kSemaphoreContentMax ? kSemaphoreContentMax : done);
  }
  close(fd);
  return true;
}

SemaphoreRemoval RemoveHostSemaphore(const char* hostPath, const char* privatePath,
                                     const SemaphoreFileKey& key, const char* content,
                                     size_t contentSize, int* hostErrno) {
  *hostErrno = 0;
  SemaphoreRemoval outcome = SemaphoreRemoval::kFailed;
  for (int attempt = 0; attempt < 2 && outcome == SemaphoreRemoval::kFailed; ++attempt) {
    const int fd = OpenNoFollow(hostPath);
    if (fd < 0) {
      if (errno == ENOENT) return SemaphoreRemoval::kNotThere;
      // ELOOP: a link; ENXIO and the like: no plain file.
      if (errno == ELOOP || errno == ENXIO || errno == ENODEV) return SemaphoreRemoval::kChanged;
      *hostErrno = errno;
      continue;
    }
    const bool meant = IsTheFileMeant(fd, key, content, contentSize);
    // Closed before the rename: an SMB server may refuse to rename an open
    // file, and NFS would keep an unlinked open file under a .nfs name.
    close(fd);
    if (!meant) return SemaphoreRemoval::kChanged;
    // The window: an entry put in place of the file between the check above
    // and this rename is moved by it; the check below finds that and gives
    // the entry its name back.
    PlannedSemaphoreFault& fault = PlannedSemaphoreIoFault();
    if (!fault.plantBeforeMove.empty()) {
      rename(fault.plantBeforeMove.c_str(), hostPath);
      fault.plantBeforeMove.clear();
    }
    if (fault.removalFailures > 0) {
      --fault.removalFailures;
      *hostErrno = EIO;
      continue;
    }
    const int moved = fault.renameLacked ? (errno = EPERM, -1) : rename(hostPath, privatePath);
    if (moved != 0 && NoRename(errno)) {
      // A file system that cannot rename here: the plain unlink, whose
      // window reaches from the check above to it.
      if (unlink(hostPath) == 0 || errno == ENOENT) return SemaphoreRemoval::kRemoved;
      *hostErrno = errno;
      continue;
    }
    if (moved != 0) {
      if (errno == ENOENT) return SemaphoreRemoval::kNotThere;
      *hostErrno = errno;
      continue;
    }
    if (!SameEntry(privatePath, key)) {
      PutBack(privatePath, hostPath);
      return SemaphoreRemoval::kChanged;
    }
    // The file is off its name now: what the mailer sees is done. An unlink
    // that fails leaves only a hidden name that no search lists.
    if (unlink(privatePath) != 0 && errno == EINTR) unlink(privatePath);
    outcome = SemaphoreRemoval::kRemoved;
  }
  return outcome;
}

std::string PrivateSemaphoreName(const std::string& hostDir) {
  return JoinHostPath(hostDir, ".netattach-L" + std::to_string(++privateSerial) + "-" +
                                   IdentityFileNamePart(OwnIdentity()) + ".tmp");
}

SemaphoreRemoval RemoveSemaphoreFile(std::string_view dosPath, const SemaphoreFileKey& key,
                                     std::string_view content, int* error) {
  HostResolution resolution;
  if (!ResolveDosPath(dosPath, Freshness::kChecked, &resolution, error)) {
    return *error == kDosPathNotFound ? SemaphoreRemoval::kNotThere : SemaphoreRemoval::kFailed;
  }
  if (!resolution.exists) return SemaphoreRemoval::kNotThere;
  const std::string privatePath = PrivateSemaphoreName(resolution.hostDir);
  int hostErrno = 0;
  const SemaphoreRemoval outcome =
      RemoveHostSemaphore(resolution.hostPath.c_str(), privatePath.c_str(), key, content.data(),
                          content.size(), &hostErrno);
  if (outcome == SemaphoreRemoval::kRemoved) NoteHostEntryRemoved(resolution.hostPath);
  if (outcome == SemaphoreRemoval::kFailed) *error = DosErrorFromErrno(hostErrno);
  return outcome;
}

}  // namespace platform
