// The state of one run that the main sequence and the configuration passes
// keep, and the reset of every layer's run state.
#pragma once

#include "support/run_settings.h"

namespace run {

// Whether pass 2 found a SEND directory holding at least one file.
extern bool workFound;
// Whether this run's purge deleted a message: only then does its shutdown
// ask the mailer for a rescan.
extern bool purgeDeletedMessage;

// Puts the run's own two flags back to false.
void ResetState();

// Puts every piece of run state of every layer back to its start value,
// layer by layer from the bottom (support, mailer, netmail, run; see each
// layer's *_state.h), and (re)allocates the scan tables: the main
// sequence's step 7, and what each test of the run calls first.
void ResetRunState();

}  // namespace run
