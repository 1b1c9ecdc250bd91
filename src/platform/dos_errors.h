// The DOS error codes the host layer reports and their one translation from
// a host errno value, apart from the file services (files.h) so that the
// pieces below them (the drive map, the semaphore files, the fatal stop)
// report in the same codes without including those services.
#pragma once

namespace platform {

// DOS error codes used by the program. Each can be a fatal stop's exit
// code, so all stay below 128, which a shell reads as "killed by a signal".
enum : int {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNotEnoughMemory = 8,
  kDosInvalidAccess = 12,
  kDosNoMoreFiles = 18,
  kDosGeneralFailure = 31,  // a host failure with no closer DOS counterpart (ESTALE, EOVERFLOW, ...)
  kDosSharingViolation = 32,
  kDosFileExists = 80,
  kDosDiskReadError = 100,
  kDosDiskWriteError = 101,
};

// The DOS error code for a host errno value; the one translation point.
int DosErrorFromErrno(int err);

}  // namespace platform
