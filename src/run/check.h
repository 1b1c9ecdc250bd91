// `--check`: reads the configuration file and the language file as a run
// would and says, in plain lines, what each configuration line means (the
// host path behind every DOS path and whether it is there), what looks wrong
// in it, and what a run would do now. It writes, creates and deletes
// nothing: no message, no semaphore, no log; it takes no lock and waits for
// nothing. The texts are fixed English, like the start-up texts.
#pragma once

namespace run {

// sysexits.h's EX_CONFIG: the configuration has a finding.
constexpr int kCheckFindingExitCode = 78;
// sysexits.h's EX_NOINPUT: a run would stop (no configuration file, an
// unusable language file, a missing netmail folder).
constexpr int kCheckStopExitCode = 66;
// sysexits.h's EX_TEMPFAIL: a mailer semaphore that a run waits for is stuck
// (more than an hour old), so every run gives up until it is removed.
constexpr int kCheckStuckExitCode = 75;

// Runs the check in the current directory and prints its lines on standard
// output. Returns the first that applies of: 1 when the drive map is
// unusable (the run's message on standard error), kCheckStopExitCode when a
// run would stop, kCheckStuckExitCode for a stuck semaphore,
// kCheckFindingExitCode for a finding; else 0. Notes (what belongs to the
// moment: a younger or a stale semaphore, a file DOS cannot name) change no
// exit code. Fills and uses the run state as a run does.
int RunCheck();

}  // namespace run
