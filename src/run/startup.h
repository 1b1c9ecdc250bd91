// The program's entry and spine: module start-up, the main sequence (language
// file, run state, status screen, the configuration passes), shutdown, and
// the three early ways out: an unusable language file (A), a missing
// configuration file (B) and a missing netmail folder (C).
#pragma once

#include "run/run_state.h"

namespace run {

// What one run does after the settings pass.
enum class RunKind {
  kSend,       // the run: finds work, scans the netmail folder, attaches files
  kPurgeSent,  // --purge-sent: deletes what the own sent messages' KFS and K/S ask (PurgePass)
};

// Runs the whole program once. Returns the exit code: 0 on every orderly way
// out, 1 when the drive map is unusable (reported on standard error before
// anything else is touched). A fatal I/O stop does not return. A purge asks
// the mailer for a rescan only when it deleted a message.
int RunProgram(RunKind kind = RunKind::kSend);

}  // namespace run
