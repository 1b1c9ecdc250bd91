// The fatal stop: an unchecked file operation that failed ends the program
// with a run-time error report on standard error and the DOS error code as
// exit code. Before it exits it removes what the mailer must never see: the
// message file that was created and not finished, and the semaphores the
// program raised. SIGINT, SIGTERM, SIGHUP and SIGQUIT do the same and then
// end the run with the signal's conventional code (128 + signal number).
// SIGTSTP gives the terminal back while the process is stopped; SIGCONT takes
// it again and redraws the screen.
//
// The cleanup record holds host paths in fixed buffers so that the signal
// handler can use it.
#pragma once

#include <string>
#include <string_view>

#include "platform/semaphore_files.h"

namespace platform {

// "Runtime error 101: disk write error": the report of a fatal stop with
// `code`, without a line end.
std::string RunTimeErrorText(int code);

// The short English text of the DOS error `code` ("disk read error"), as
// that report gives it.
std::string_view DosErrorText(int code);

// The file operation that failed last, noted by the file services at each
// failure they report, so that a fatal stop can say what failed. A record
// whose `code` differs from the stop's error code is not the stop's cause.
struct FailedOperation {
  int code = 0;                // the DOS error code reported; 0: nothing noted
  int hostErrno = 0;           // the host's errno behind it; 0 when the layer refused by itself
  const char* operation = "";  // what was asked: "open", "read", "write", "close", ...
  std::string dosPath;         // the file's full DOS path (code page 437); empty when unknown
  std::string hostPath;        // its host path (UTF-8, as the host has it); empty when unknown
};

// The record of the last failure; the caller may save and put it back.
FailedOperation& LastFailedOperation();

// Notes in LastFailedOperation that memory was refused (ENOMEM, DOS code 8,
// no file): errno is read only in the host layer.
void NoteMemoryRefused();

// "write: No space left on device (ENOSPC)": the operation and the host's
// text for its errno (the operation alone when the layer refused by itself).
std::string FailedOperationText(const FailedOperation& failed);

// The console's report of a fatal stop with `code`: RunTimeErrorText, and
// when LastFailedOperation is its cause, the operation, the DOS path and the
// host path, each in a visible form (Utf8Shown), on one line.
std::string RunTimeErrorReport(int code);

// Ends the program: the report on standard error (RunTimeErrorReport),
// cleanup, terminal restored, exit(code).
[[noreturn]] void RunTimeError(int code);

// The message file now being written (a DOS path); it is deleted by a fatal
// stop until ClearUnfinishedFile is called.
void MarkUnfinishedFile(std::string_view dosPath);
void ClearUnfinishedFile();

// How many raised semaphores a fatal stop can hold; the semaphores module
// checks at compile time that its own fit.
constexpr int kMaxRaisedSemaphores = 4;

// A semaphore file the program raised (a DOS path), which is the plain file
// `key` holding `content` (see LookAtSemaphoreFile); removed by a fatal stop
// until ClearRaisedSemaphores, only while that name still holds that file
// (RemoveHostSemaphore). A removal the host refuses twice is reported on
// standard error with the host path. At most kMaxRaisedSemaphores are held.
void MarkRaisedSemaphore(std::string_view dosPath, const SemaphoreFileKey& key,
                         std::string_view content);
void ClearRaisedSemaphores();

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT back until ReleaseStopSignals, so that a
// file and its mark for the cleanup change together: a stop between creating
// a message and marking it would leave it empty, one between closing it and
// unmarking it would delete a finished message.
void HoldStopSignals();
void ReleaseStopSignals();

// Installs the handlers of the terminating signals, SIGTSTP and SIGCONT.
void InstallSignalHandlers();

}  // namespace platform
