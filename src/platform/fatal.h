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

// Ends the program: report, cleanup, terminal restored, exit(code).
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
