// The semaphore files shared with the mailer: waiting while the mailer is
// busy, raising the program's own, lowering them and asking for a rescan;
// and the lock that keeps a second run out of the netmail folder.
// Semaphores are files in RunSettings::semaphoreDir (the current directory
// when it is empty) named by the mailer's two-letter prefix P, and for the
// rescan request by each of its rescan prefixes (see mailers.h); their
// existence carries the meaning. With mailerKind None no semaphore is read or made.
// Each file the program makes holds the identity of the process that made
// it (see process_identity.h) and is created complete or not at all,
// exclusively, never through a symbolic link and never over an existing
// entry. A semaphore file that
// cannot be created or deleted never ends the run: the first such failure of
// a run is shown and logged with mark "!" (language string 8 and the name).
#pragma once

#include <string>

// Set when RaiseSemaphores has created its files; never cleared in a run.
extern bool SemaphoresRaised;
// Set when WaitForMailer gave up; the scan and every send job then do nothing.
extern bool MailerWaitTimedOut;

// Puts both flags, the wait and the once-per-run reports back to their start
// values, gives the netmail folder's lock up and forgets the semaphores
// marked for the fatal stop.
void ResetSemaphores();

// Takes the lock of RunSettings::netmailDir, then waits while
// P+"SCAN.*", P+"RENUM.*" or P+"NOSCAN.NOW" exists; both within one bound
// of at most 61 polls 490 ms apart, releasing the time slice after each poll
// that must wait on. A held lock shows language string 15 ("?") once; a
// folder that cannot be locked is worked in unlocked, told once with string
// 45 ("?") and its name. A file of one of the program's own names (P+"SCAN.*"
// of any task, P+"NOSCAN.NOW") whose identity IdentityIsStale calls stale
// is removed at each poll, with string 14 ("?") and its name, and is not
// waited for; one of another machine or without an identity is.
// Returns true when the bound ran out (string 32,
// "!"), and then sets MailerWaitTimedOut; false at once when nothing is in
// the way. The lock is kept until the process ends.
bool WaitForMailer();
// With createSemaphores and a known mailer: creates the scan semaphore and
// P+"NOSCAN.NOW", each exclusively, marks them for removal by a fatal stop
// or signal, and sets SemaphoresRaised. When one of them already exists (the
// mailer began after the last poll), what was made is taken back and the
// wait goes on within its bound; when that runs out, nothing is raised and
// MailerWaitTimedOut is set as by WaitForMailer.
void RaiseSemaphores();
// When SemaphoresRaised: deletes the semaphores this run made and unmarks
// them; a file of the same name that this run did not make is left.
void LowerSemaphores();
// When SemaphoresRaised: creates "RESCAN.NOW" behind each of the mailer's
// rescan prefixes (for FD: FDRESCAN.NOW, FMRESCAN.NOW); one that exists
// already is left as it is.
void RequestRescan();

// The first semaphore of the mailer that a run would wait for now, as its
// path (the semaphore folder and the name found): P+"SCAN.*", P+"RENUM.*" or
// P+"NOSCAN.NOW", a stale one of the program's own not counted (a run
// removes it). Empty when none is there or with mailerKind None. Reads only:
// removes nothing, takes no lock and does not wait.
std::string MailerSemaphoreSetNow();

// The scan semaphore's name: prefix + "SCAN." + task extension ("0" without
// one, see TaskExtension); empty with mailerKind None. TASK is read afresh.
std::string ScanSemaphoreName();
