// The start state of the netmail subsystem and everything below it, for
// tests that do not link the run.
#pragma once

// Puts the run settings and the run state of the log, the semaphores, the
// folder scan (its tables reallocated), the send jobs and the message text
// back to their start values: ResetRunState less the run's own workFound.
void ResetNetmailRunState();
