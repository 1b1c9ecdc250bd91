// Where the host layer's state lives, and the reset the tests start from.
// The holders stay beside the code that owns them, each put back its own way:
// - the drive map and the memos of the folders and the entry last resolved
//   (drives.cc): set afresh by InitDrives and InitDrivesFrom;
// - the screen model and the speaker log (screen.cc): ResetScreen;
// - the clock (clock.cc): UseVirtualClock, UseHostClock;
// - the simulated machine and its interrupt log (interrupts.cc):
//   ResetMachine, ClearInterruptLog;
// - this process's identity (process_identity.cc), read once:
//   ForgetOwnIdentity;
// - the semaphores marked for the fatal stop and the held stop signals
//   (fatal.cc): ClearRaisedSemaphores, ReleaseStopSignals;
// - the planned faults (fault_plans.h): assigned afresh by the tests;
// - the last failed operation (fatal.cc) and the last link refusal
//   (link_rule.cc): each the record of the last event, which the next
//   replaces;
// - the folder cache (folder_cache.cc), the open files, the log's held folder
//   and the planned read's handle (files.cc): they follow the disk and the
//   handles they describe, and need no reset;
// - the resolutions of the file tested last, of the file the link rule
//   looked at last and of the last new file's name (files.cc, drives.cc,
//   new_files.cc): kept only for their strings' room, rewritten
//   whole by every call, and need no reset;
// - what the file services have learnt of the host, hostFacts
//   (files_internal.h): ResetState.
// A run starts with the host layer as the process starts: no run calls
// ResetState.
#pragma once

namespace platform {

// Forgets what the file services have learnt of the host (the mounts seen
// read-only, a refused AT_EMPTY_PATH link), so that a test starts from a host
// not yet looked at.
void ResetState();

}  // namespace platform
