// `--purge-sent`: a run that, instead of attaching files, does what the
// flags KFS and K/S of the program's sent messages ask (see sent_purge.h).
// It starts, reads the settings, waits for the mailer and raises the
// semaphores as a run does, and asks for a rescan only when it deleted a
// message.
#pragma once

#include <vector>

#include "netmail/sent_purge.h"
#include "run/config.h"
#include "support/text_file.h"

namespace run {

// The SEND lines of `config` as the purge compares with them: each line's
// destination and its folder. A line the run refuses for its folder, its
// words or its place (below no NETMAIL line, the netmail or semaphore
// folder) sends nothing and gives none; one refused only for its template
// still names its folder and gives one.
// REQUIRES: DecideSendLines has run.
std::vector<netmail::PurgeTarget> PurgeTargetsOf(const Configuration& config);

// The purge's pass, after the settings pass: the first NETMAIL line sets
// and checks the netmail folder (a missing one ends the run by exit path C,
// closing `file`, as a run does; so does one reached through a link the
// link rule refuses), then the wait for the mailer, the
// semaphores and PurgeSentMessages over PurgeTargetsOf. Sets
// purgeDeletedMessage.
// REQUIRES: DecideSendLines has run.
void PurgePass(const Configuration& config, support::TextFile* file);

}  // namespace run
