#include "support/io_check.h"

#include <string>

#include "platform/dos_names.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace support {

void CheckIo(bool ok, const int& error) {
  if (!ok) FatalStop(error);
}

std::string FatalStopLogText(int code) {
  std::string text = LanguageString(kLangFatalStop) + " " + platform::RunTimeErrorText(code);
  const platform::FailedOperation& failed = platform::LastFailedOperation();
  if (failed.code != code) return text;
  // The host path comes last: when the line is cut to the log's limit, the
  // part cut is the one the DOS path already tells.
  text += "; " + platform::FailedOperationText(failed);
  if (!failed.dosPath.empty()) text += " " + Quoted(failed.dosPath);
  if (!failed.hostPath.empty()) text += " " + platform::Utf8ToCp437Shown(failed.hostPath);
  return text;
}

void FatalStop(int code) {
  TryLogLine('!', FatalStopLogText(code));
  platform::RunTimeError(code);
}

void MemoryStop() {
  platform::NoteMemoryRefused();
  FatalStop(platform::kDosNotEnoughMemory);
}

}  // namespace support
