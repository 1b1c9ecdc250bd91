// The program's I/O check for file operations that their caller does not
// handle: a failure ends the run with the DOS error code (the fatal stop).
// Before the host layer's stop (platform::RunTimeError: report, cleanup,
// exit) the log is told what failed, in one attempt.
#pragma once

#include <string>

namespace support {

// Returns when `ok`; otherwise FatalStop(error).
// `error` is taken by reference and read only here, so that a call such as
// CheckIo(DosSeek(handle, 0, &error), error) sees the code the operation
// stored: the order in which arguments are evaluated is unspecified.
void CheckIo(bool ok, const int& error);

// The fatal stop with `code`: one attempt (TryLogLine) to log a "!" line of
// language string kLangFatalStop, the run-time error's number and text and,
// when platform::LastFailedOperation is its cause, the operation, the host's
// reason, the DOS path and the host path (in a visible form); then
// platform::RunTimeError(code). Nothing is retried and nothing stops twice:
// a failure of the log line only leaves the line out.
[[noreturn]] void FatalStop(int code);

// The "!" line FatalStop logs for `code`, without mark and time.
std::string FatalStopLogText(int code);

// The fatal stop for memory the program could not get (std::bad_alloc):
// FatalStop with platform::kDosNotEnoughMemory, the failure noted as an
// allocation refused with ENOMEM.
[[noreturn]] void MemoryStop();

}  // namespace support
