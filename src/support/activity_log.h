// The activity log: one time-stamped line per event, appended to the file of
// the configuration's LOGFILE line with a header line once per run. Lines
// end in CR LF. The file is opened at the run's first line and held until
// CloseLog; each line is one write on it, made at once, so that a line is in
// the file as soon as LogLine returns and two runs' lines never overwrite
// each other. At the first line of each new clock second the path is asked
// whether it still names the held file; a log moved away (renamed by
// logrotate, removed) is opened anew there, the lines of that second before
// going to the moved file.
#pragma once

#include <string>
#include <string_view>

namespace support {

// Binds the log to `path` (cut to 79). Nothing is opened yet; a log held
// for another path is closed (a close failure is FatalStopInLog's).
void OpenLog(std::string_view path);

// Appends "mark time  text" (and, the first time in the run, an empty line
// and the header, in the same write). Does nothing when logging is off.
// When the file cannot be opened (at the first line, or again after it was
// moved away), logging is switched off and language string 2 shown (with the
// path when the log's name is a symbolic link of another user, which is not
// followed). The file is opened for appending and never emptied. A write
// failure, or a close failure of a moved log, is a fatal stop
// (FatalStopInLog: no line is attempted).
void LogLine(char mark, std::string_view text);

// LogLine for the fatal stop, on the held log (opened when it is not
// held yet): the line (and the header when it is due) is written in one
// attempt, and a failure, a full disk included, only returns
// false, so that the stop never stops itself again. Nothing is shown, and
// platform::LastFailedOperation is left as it was: it still names the
// stop's cause.
bool TryLogLine(char mark, std::string_view text);

// The log header's "; Task=N" suffix, or empty: TASK's value unchanged when
// it is a valid extension and parses to 1..255 (see TaskExtension).
std::string TaskSuffix();

// Closes the held log at the end of the run; a later line opens it again.
// A close failure (writes that did not reach the disk) is a fatal stop
// (FatalStopInLog).
void CloseLog();

// Resets the log's run state, closing a held log (for tests).
void ResetActivityLog();

// Shows `text` in the message window and logs it with `mark`: how a
// condition that stops, skips or waits is reported.
void ShowAndLog(char mark, std::string_view text);

// Returns true iff `expanded` is longer than kExpandedPathMax (paths.h),
// after showing and logging ("!") language string 46 with the whole path;
// the caller then skips its line's work.
bool RefuseLongPath(std::string_view expanded);

// The fatal stop for a failure of the log file itself: no log line is
// attempted, the rest is FatalStop's (io_check.h, which logs through this
// file and so lives above it).
[[noreturn]] void FatalStopInLog(int code);

}  // namespace support
