// `--purge-sent`: the configuration's SEND records as purge targets, and the
// pass that runs the purge between the mailer's wait and shutdown.
#include "run/purge.h"

#include <vector>

#include "mailer/semaphores.h"
#include "platform/drives.h"
#include "run/exits.h"
#include "run/run_state.h"
#include "support/paths.h"
#include "support/run_settings.h"

std::vector<PurgeTarget> PurgeTargetsOf(const Configuration& config) {
  std::vector<PurgeTarget> targets;
  for (const SendJob& job : config.sendJobs) {
    if ((job.refusals & ~kRefusedTemplateTooLong) != 0) continue;
    targets.push_back({job.destination, job.folder});
  }
  return targets;
}

void PurgePass(const Configuration& config, TextFile* file) {
  purgeDeletedMessage = false;
  for (const ConfigLine& line : config.lines) {
    if (line.keyword != ConfigKeyword::kNetmail) continue;
    // As the run's third pass: a folder longer than its limit counts as
    // missing, since cut it would name another folder.
    settings.netmailDir = NetmailFolderOf(line);
    if (settings.netmailDir.size() > KeywordRowOf(ConfigKeyword::kNetmail).limit ||
        !DirExists(settings.netmailDir)) {
      ExitNetmailFolderMissing(file);
    }
    platform::LinkRefusal linkRefusal;
    if (!platform::DosPathFollowsLinkRule(settings.netmailDir, &linkRefusal)) {
      ExitNetmailFolderRefused(file);
    }
    if (WaitForMailer()) return;
    RaiseSemaphores();
    const SentPurgeResult result = PurgeSentMessages(PurgeTargetsOf(config), true);
    purgeDeletedMessage = result.messagesDeleted > 0;
    return;
  }
}
