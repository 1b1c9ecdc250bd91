// The semaphore files shared with the mailer: waiting while the mailer is
// busy, raising the program's own, lowering them and asking for a rescan.
// Semaphores are empty files in RunSettings::semaphoreDir (the current
// directory when it is empty) named by the mailer's two-letter prefix ("FD"
// or "IM"; "FM" or "IE" as second prefix for the rescan request). With
// mailerKind None every operation does nothing. A semaphore file that cannot
// be created or deleted never ends the run: the first such failure of a run
// is shown and logged with mark "!" (language string 8 and the file name).
#pragma once

#include <string>

// Set when RaiseSemaphores has created its files; never cleared in a run.
extern bool SemaphoresRaised;
// Set when WaitForMailer gave up; the scan and every send job then do nothing.
extern bool MailerWaitTimedOut;

// Puts both flags and the once-per-run failure report back to their start
// values and forgets the semaphores marked for the fatal stop.
void ResetSemaphores();

// Waits while P+"SCAN.*", P+"RENUM.*" or P+"NOSCAN.NOW" exists, pausing
// 490 ms between polls and releasing the time slice after each busy poll.
// Returns true when the bounded wait (at most 61 polls 490 ms apart) timed
// out, and then sets MailerWaitTimedOut; false at once when nothing is busy
// or the semaphore directory does not exist.
bool WaitForMailer();
// With createSemaphores and a known mailer: creates the scan semaphore and
// P+"NOSCAN.NOW", marks both for removal by a fatal stop or signal, and sets
// SemaphoresRaised.
void RaiseSemaphores();
// When SemaphoresRaised: deletes both semaphores that exist and unmarks them.
void LowerSemaphores();
// When SemaphoresRaised: creates P+"RESCAN.NOW" and Q+"RESCAN.NOW".
void RequestRescan();

// The scan semaphore's name: prefix + "SCAN." + task extension ("0" without
// one, see TaskExtension); empty with mailerKind None. TASK is read afresh.
std::string ScanSemaphoreName();
