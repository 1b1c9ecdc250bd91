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

namespace run {

std::vector<netmail::PurgeTarget> PurgeTargetsOf(const Configuration& config) {
  std::vector<netmail::PurgeTarget> targets;
  for (const netmail::SendJob& job : config.sendJobs) {
    if ((job.refusals & ~netmail::kRefusedTemplateTooLong) != 0) continue;
    targets.push_back({job.destination, job.folder});
  }
  return targets;
}

void PurgePass(const Configuration& config, support::TextFile* file) {
  purgeDeletedMessage = false;
  for (const ConfigLine& line : config.lines) {
    if (line.keyword != ConfigKeyword::kNetmail) continue;
    // As the run's third pass: a folder longer than its limit counts as
    // missing, since cut it would name another folder.
    support::settings.netmailDir = NetmailFolderOf(line);
    if (support::settings.netmailDir.size() > KeywordRowOf(ConfigKeyword::kNetmail).limit ||
        !support::DirExists(support::settings.netmailDir)) {
      ExitNetmailFolderMissing(file);
    }
    platform::LinkRefusal linkRefusal;
    if (!platform::DosPathFollowsLinkRule(support::settings.netmailDir, &linkRefusal)) {
      ExitNetmailFolderRefused(file);
    }
    if (mailer::WaitForMailer()) return;
    mailer::RaiseSemaphores();
    const netmail::SentPurgeResult result =
        netmail::PurgeSentMessages(PurgeTargetsOf(config), true);
    purgeDeletedMessage = result.messagesDeleted > 0;
    return;
  }
}

}  // namespace run
