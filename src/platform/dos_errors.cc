/*
 * Maps a host errno value to a DOS error code in one stateless switch; several host causes share a
 * code.
 */
#include "platform/dos_errors.h"

#include <cerrno>

namespace platform {

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kDosOk;
    // ENOENT may also mean a missing folder; ResolveDosPath reports that as kDosPathNotFound
    // itself.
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
    case ENOMEM:
      return kDosNotEnoughMemory;
    case EEXIST:
      return kDosFileExists;
    case EIO:
      return kDosDiskReadError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskWriteError;
    // Unlisted values such as ESTALE give 31, so a nonzero errno never reads as kDosOk.
    default:
      return kDosGeneralFailure;
  }
}

}  // namespace platform
