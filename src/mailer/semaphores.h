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
// entry. A semaphore is removed only while its name still holds the plain
// file meant: one of this run's own by the device, inode and bytes kept from
// its creation, a stale one by the identity judged (see semaphore_files.h).
// A semaphore file that cannot be created or deleted (a delete is tried
// twice) never ends the run: the first such failure of a run is shown and
// logged with mark "!" (language string 8 and the name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mailer {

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
// Returns true when the bound ran out, and then sets MailerWaitTimedOut:
// string 69 ("!") when another run still held the folder, else string 32
// ("!"), after string 68 ("!") with the age and name of the oldest stuck
// semaphore (see SemaphoreSeen) when the last poll found one. False at once
// when nothing is in the way. The lock is kept until the process ends.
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

// A semaphore of the names a run waits for, as found now.
struct SemaphoreSeen {
  std::string path;        // the semaphore folder and the name found (DOS)
  bool stale = false;      // of the program's own names, its writer gone: a run removes it
  bool ageKnown = false;   // its stamp was read and is not in the future
  int64_t ageSeconds = 0;  // now less its stamp, when ageKnown
  bool stuck = false;      // ageKnown and more than an hour old (15 hours on a file
                           // system of local times): no busy mailer keeps it so long
  std::string identity;    // the identity line it holds (IdentityText); empty for none
};

// Every entry of P+"SCAN.*", P+"RENUM.*" and P+"NOSCAN.NOW" in the
// semaphore folder now, in that order. Empty with mailerKind None or no
// folder. Reads only: removes nothing, takes no lock and does not wait.
std::vector<SemaphoreSeen> MailerSemaphoresNow();

// The first semaphore of MailerSemaphoresNow that is not stale: what a run
// would wait for now. Empty when none.
std::string MailerSemaphoreSetNow();

// An age for the operator, language-neutral: "12 min", "26 h", "3 d"
// (whole units, cut down).
std::string AgeText(int64_t seconds);

// The scan semaphore's name: prefix + "SCAN." + task extension ("0" without
// one, see TaskExtension); empty with mailerKind None. TASK is read afresh.
std::string ScanSemaphoreName();

}  // namespace mailer
