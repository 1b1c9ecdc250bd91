/*
 * Turns a failed link-rule check into true for the caller and one shown and logged line per path;
 * both checks share one set, so a path reported by either stays silent in the other until the
 * reset.
 */
#include "support/link_refusals.h"

#include <set>

#include "platform/drives.h"
#include "platform/link_rule.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace support {

namespace {

// The paths reported this run, as given.
std::set<std::string, std::less<>> reported;

bool Report(char mark, std::string_view path) {
  if (reported.find(path) == reported.end()) {
    reported.emplace(path);
    ShowAndLog(mark, LinkRefusedText(path));
  }
  // True for a repeat too: only its line is left out, the path stays refused.
  return true;
}

}  // namespace

// The link and owner come from the platform's last refusal, not from `path`, so this must run
// before another path is checked.
std::string LinkRefusedText(std::string_view path) {
  return LanguageString(kLangLinkRefused) + " " + Quoted(path) + ": " +
         platform::LinkRefusalText(platform::LastLinkRefusal());
}

bool RefusedLink(char mark, std::string_view path) {
  platform::LinkRefusal refusal;
  if (platform::DosPathFollowsLinkRule(path, &refusal)) return false;
  return Report(mark, path);
}

bool RefusedFileLink(char mark, std::string_view path) {
  platform::LinkRefusal refusal;
  if (platform::DosFileFollowsLinkRule(path, &refusal)) return false;
  return Report(mark, path);
}

void ResetLinkRefusals() { reported.clear(); }

}  // namespace support
