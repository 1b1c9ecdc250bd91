/*
 * Words the message for a path that could not be read and shows it once per path, remembering
 * reported paths in a set shared by the whole process until ResetUnreadableReports empties it.
 */
#include "support/unreadable.h"

#include <set>

#include "platform/fatal.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace support {

namespace {

std::set<std::string, std::less<>> reported;  // the paths reported this run

}  // namespace

std::string CannotReadText(std::string_view path, int dosError) {
  return LanguageString(kLangCannotRead) + " " + Quoted(path) + ": " +
         std::string(platform::DosErrorText(dosError)) + " (" + IntToText(dosError) + ")";
}

bool ReportCannotRead(std::string_view path, int dosError) {
  // The insertion is also the test: it fails for a path already in the set.
  if (!reported.emplace(path).second) return false;
  ShowAndLog('!', CannotReadText(path, dosError));
  return true;
}

bool ReportedUnreadable(std::string_view path) { return reported.find(path) != reported.end(); }

void ResetUnreadableReports() { reported.clear(); }

}  // namespace support
