// The activity log: each event appended as one line with one write on the
// file held open for the run.
#include "support/activity_log.h"

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/link_rule.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/multitasker.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/task_number.h"
#include "support/text.h"

namespace support {

namespace {

constexpr size_t kLogPathMax = 79;
constexpr size_t kNameAbbreviation = 3;
const std::string kLineEnd = "\r\n";

std::string logPath;             // the path of the last LOGFILE line, at most 79
bool LogHeaderWritten = false;   // this run's header is in the file

// The log, opened at the run's first line and held for the rest of it, so
// that a line costs one write. Whether the path still names it is asked at
// the first line of each new clock second: a log that logrotate renamed or
// someone removed is followed by a new file within the second, at a cost
// of one stat a second, never one a line.
platform::FileHandle logHandle = -1;  // -1: not open
std::string checkedAt;  // the time text of the line that last opened or checked it

// Opens the log for appending, or creates it when it does not exist yet; an
// existing log is never emptied. A link to it that someone else planted is
// refused (see DosOpenAppend): `*untrustedLink` tells that case.
bool OpenHeldLog(bool* untrustedLink) {
  int error = 0;
  return platform::DosOpenAppend(logPath, &logHandle, &error, untrustedLink);
}

// Closes the held log. Returns false with the DOS error code in `*error`
// when the close reports writes that did not reach the disk.
bool CloseHeldLog(int* error) {
  if (logHandle < 0) return true;
  const platform::FileHandle handle = logHandle;
  logHandle = -1;
  return platform::DosClose(handle, error);
}

// The log held and still named by its path, as of the line stamped `time`:
// opened by the line that needs it first, checked at the first line of each
// new second and opened again when the path names it no longer (the lines
// before went to the moved file). A close failure of the moved file is
// `*closeError` with false; an open failure, false with `*closeError` 0.
bool HoldLog(const std::string& time, bool* untrustedLink, int* closeError) {
  *untrustedLink = false;
  *closeError = 0;
  if (logHandle >= 0) {
    if (time == checkedAt) return true;
    checkedAt = time;
    if (platform::DosAppendPathStillNames(logHandle)) return true;
    if (!CloseHeldLog(closeError)) return false;
  }
  checkedAt = time;
  return OpenHeldLog(untrustedLink);
}

// Writes `bytes` with one call on the held log.
void WriteText(const std::string& bytes) {
  uint32_t done = 0;
  int error = 0;
  const bool ok = platform::DosWrite(logHandle, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                     &done, &error);
  // A failing log cannot take the stop's line itself.
  if (!ok || done != bytes.size()) FatalStopInLog(ok ? platform::kDosDiskWriteError : error);
}

// "----------  Sun 05 Mar 95, <name> <version>[; Task=N]"
std::string HeaderLine() {
  const platform::DosDate date = platform::GetDate();
  const std::string year = ZeroPadded(date.year, 4);
  std::string line = RepeatChar('-', 10) + "  ";
  line += CutTo(WeekdayName(date.weekday), kNameAbbreviation) + " ";
  line += TwoDigits(date.day) + " ";
  line += CutTo(MonthName(date.month), kNameAbbreviation) + " ";
  line += year.substr(2, 2) + ", ";
  line += RevealHiddenText(ProgramName) + " " + RevealHiddenText(VersionText) + TaskSuffix();
  return CutTo(line, kShortTextMax);
}

// " 9:05:03": the hour blank-padded, minutes and seconds two digits.
std::string TimeText() {
  const platform::DosTime time = platform::GetTime();
  return PadLeft(IntToText(time.hour), ' ', 2) + ":" + TwoDigits(time.minute) + ":" +
         TwoDigits(time.second);
}

// The empty line and the header when they are due, else nothing; read
// before the line's time, so that the date comes first from the clock.
std::string DueHeader() {
  return LogHeaderWritten ? std::string() : kLineEnd + HeaderLine() + kLineEnd;
}

// "mark time  text", cut to the line's limit, with its line end.
std::string EventLine(char mark, std::string_view text, const std::string& time) {
  std::string line = std::string(1, mark) + " " + time + "  ";
  line += text;
  return CutTo(line, kShortTextMax) + kLineEnd;
}

// TryLogLine's one attempt at the file.
bool TryAppendLine(char mark, std::string_view text);

}  // namespace

void OpenLog(std::string_view path) {
  const std::string bound = CutTo(path, kLogPathMax);
  if (bound == logPath) return;
  // Another log from now on: the next line opens it.
  int error = 0;
  if (!CloseHeldLog(&error)) FatalStopInLog(error);
  logPath = bound;
}

void LogLine(char mark, std::string_view text) {
  if (!settings.logEnabled) return;
  const std::string header = DueHeader();
  const std::string time = TimeText();
  bool untrustedLink = false;
  int closeError = 0;
  if (!HoldLog(time, &untrustedLink, &closeError)) {
    if (closeError != 0) FatalStopInLog(closeError);
    settings.logEnabled = false;
    // The refused link and its owner are named, so that the sysop finds
    // what was planted.
    ShowMessage(untrustedLink ? LanguageString(kLangLogUnusable) + " " + Quoted(logPath) + ": " +
                                    platform::LinkRefusalText(platform::LastLinkRefusal())
                              : LanguageString(kLangLogUnusable));
    return;
  }
  // The header and the first line go in one write, as every line does.
  WriteText(header + EventLine(mark, text, time));
  LogHeaderWritten = true;
}

void CloseLog() {
  int error = 0;
  if (!CloseHeldLog(&error)) FatalStopInLog(error);
}

std::string TaskSuffix() {
  const std::string task = TaskExtension();
  if (task.empty()) return {};
  return "; Task=" + task;
}

void ResetActivityLog() {
  int ignored = 0;
  CloseHeldLog(&ignored);
  checkedAt.clear();
  logPath.clear();
  LogHeaderWritten = false;
}

void ShowAndLog(char mark, std::string_view text) {
  ShowMessage(text);
  LogLine(mark, text);
}

bool TryLogLine(char mark, std::string_view text) {
  if (!settings.logEnabled) return false;
  // The stop's cause stays the failure noted last, whatever the log meets.
  const platform::FailedOperation cause = platform::LastFailedOperation();
  const bool logged = TryAppendLine(mark, text);
  platform::LastFailedOperation() = cause;
  return logged;
}

namespace {

bool TryAppendLine(char mark, std::string_view text) {
  const std::string header = DueHeader();
  const std::string time = TimeText();
  bool untrustedLink = false;
  int closeError = 0;
  if (!HoldLog(time, &untrustedLink, &closeError)) return false;
  const std::string bytes = header + EventLine(mark, text, time);
  uint32_t done = 0;
  int error = 0;
  const bool written = platform::DosWrite(logHandle, bytes.data(),
                                          static_cast<uint32_t>(bytes.size()), &done, &error) &&
                       done == bytes.size();
  if (written) LogHeaderWritten = true;
  return written;
}

}  // namespace

bool RefuseLongPath(std::string_view expanded) {
  if (expanded.size() <= kExpandedPathMax) return false;
  ShowAndLog('!', LanguageString(kLangPathCut) + " " + Quoted(expanded));
  return true;
}

void FatalStopInLog(int code) { platform::RunTimeError(code); }

}  // namespace support
