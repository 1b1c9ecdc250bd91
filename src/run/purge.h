// `--purge-sent`: a run that, instead of attaching files, does what the
// flags KFS and K/S of the program's sent messages ask (see sent_purge.h).
// It starts, reads the settings, waits for the mailer and raises the
// semaphores as a run does, and asks for a rescan only when it deleted a
// message.
#pragma once

#include <string>
#include <vector>

#include "netmail/sent_purge.h"
#include "support/text_file.h"

// The SEND lines of the configuration `lines` as the purge compares with
// them: each line's destination and its folder, expanded. A line without a
// folder word, and one whose folder is the netmail or semaphore folder
// (which a run refuses), gives none.
// REQUIRES: settings.netmailDir is set (empty when there is no NETMAIL line).
std::vector<PurgeTarget> PurgeTargetsOf(const std::vector<std::string>& lines);

// The purge's pass over the configuration file, after the settings pass:
// the first NETMAIL line sets and checks the netmail folder (a missing one
// ends the run by exit path C, as a run), then the wait for the mailer, the
// semaphores and PurgeSentMessages over every SEND line. Sets
// purgeDeletedMessage.
void PurgePass(TextFile* file);

// Whether this run's purge deleted a message: only then does its shutdown
// ask the mailer for a rescan.
extern bool purgeDeletedMessage;
