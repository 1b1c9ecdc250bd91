// The activity log: each event appended as one line, the file opened and
// closed around it.
#include "support/activity_log.h"

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/files.h"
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

// The log opened for appending, or created when it does not exist yet; an
// existing log is never emptied. A link to it that someone else planted is
// refused (see DosOpenAppend): `*untrustedLink` tells that case.
bool OpenForAppend(platform::FileHandle* handle, bool* untrustedLink) {
  int error = 0;
  return platform::DosOpenAppend(logPath, handle, &error, untrustedLink);
}

void WriteText(platform::FileHandle handle, const std::string& text) {
  uint32_t done = 0;
  int error = 0;
  const bool ok = platform::DosWrite(handle, text.data(), static_cast<uint32_t>(text.size()),
                                     &done, &error);
  // A failing log cannot take the stop's line itself.
  if (!ok || done != text.size()) FatalStopInLog(ok ? platform::kDosDiskWriteError : error);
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

// TryLogLine's one attempt at the file.
bool TryAppendLine(char mark, std::string_view text);

}  // namespace

void OpenLog(std::string_view path) { logPath = CutTo(path, kLogPathMax); }

void LogLine(char mark, std::string_view text) {
  if (!settings.logEnabled) return;
  platform::FileHandle handle = -1;
  bool untrustedLink = false;
  if (!OpenForAppend(&handle, &untrustedLink)) {
    settings.logEnabled = false;
    // The refused link and its owner are named, so that the sysop finds
    // what was planted.
    ShowMessage(untrustedLink ? LanguageString(kLangLogUnusable) + " " + Quoted(logPath) + ": " +
                                    platform::LinkRefusalText(platform::LastLinkRefusal())
                              : LanguageString(kLangLogUnusable));
    return;
  }
  if (!LogHeaderWritten) {
    WriteText(handle, kLineEnd + HeaderLine() + kLineEnd);
    LogHeaderWritten = true;
  }
  std::string line = std::string(1, mark) + " " + TimeText() + "  ";
  line += text;
  WriteText(handle, CutTo(line, kShortTextMax) + kLineEnd);
  int error = 0;
  if (!platform::DosClose(handle, &error)) FatalStopInLog(error);
}

std::string TaskSuffix() {
  const std::string task = TaskExtension();
  if (task.empty()) return {};
  return "; Task=" + task;
}

void ResetActivityLog() {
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
  platform::FileHandle handle = -1;
  bool untrustedLink = false;
  if (!OpenForAppend(&handle, &untrustedLink)) return false;
  std::string bytes;
  if (!LogHeaderWritten) bytes = kLineEnd + HeaderLine() + kLineEnd;
  std::string line = std::string(1, mark) + " " + TimeText() + "  ";
  line += text;
  bytes += CutTo(line, kShortTextMax) + kLineEnd;
  uint32_t done = 0;
  int error = 0;
  const bool written = platform::DosWrite(handle, bytes.data(),
                                          static_cast<uint32_t>(bytes.size()), &done, &error) &&
                       done == bytes.size();
  const bool closed = platform::DosClose(handle, &error);
  if (written) LogHeaderWritten = true;
  return written && closed;
}

}  // namespace

bool RefuseLongPath(std::string_view expanded) {
  if (expanded.size() <= kExpandedPathMax) return false;
  ShowAndLog('!', LanguageString(kLangPathCut) + " " + Quoted(expanded));
  return true;
}

void FatalStopInLog(int code) { platform::RunTimeError(code); }

}  // namespace support
