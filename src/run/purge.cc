// `--purge-sent`: the configuration's SEND lines as purge targets, and the
// pass that runs the purge between the mailer's wait and shutdown.
#include "run/purge.h"

#include <array>
#include <string>
#include <vector>

#include "mailer/semaphores.h"
#include "run/config.h"
#include "run/startup.h"
#include "support/activity_log.h"
#include "support/fido_address.h"
#include "support/language.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/text.h"

bool purgeDeletedMessage = false;

std::vector<PurgeTarget> PurgeTargetsOf(const std::vector<std::string>& lines) {
  std::vector<PurgeTarget> targets;
  for (const std::string& line : lines) {
    if (LineKeyword(line) != "SEND ") continue;
    const std::array<std::string, 6> words = SplitSendLine(line);
    if (words[0].empty()) continue;
    const std::string folder = EnsureBackslash(ExpandPath(words[0]));
    if (IsProgramFolder(folder, settings.netmailDir)) continue;
    targets.push_back({ParseFidoAddress(words[2]), folder});
  }
  return targets;
}

void PurgePass(TextFile* file) {
  purgeDeletedMessage = false;
  std::vector<std::string> lines;
  bool netmailSeen = false;
  for (std::string line; ReadTextLine(file, &line);) {
    if (!netmailSeen && LineKeyword(line) == "NETMAIL") {
      netmailSeen = true;
      settings.netmailDir = EnsureBackslash(ExpandPath(KeywordLineValue(line, "NETMAIL")));
      if (settings.netmailDir.size() > kFolderPathMax || !DirExists(settings.netmailDir)) {
        ExitNetmailFolderMissing(file);
      }
    }
    lines.push_back(std::move(line));
  }
  if (!netmailSeen) return;
  if (WaitForMailer()) return;
  RaiseSemaphores();
  const SentPurgeResult result = PurgeSentMessages(PurgeTargetsOf(lines), true);
  purgeDeletedMessage = result.messagesDeleted > 0;
}
