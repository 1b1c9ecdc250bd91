#include "mailer/semaphores.h"

#include <string_view>

#include "mailer/mailers.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/process_identity.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/link_refusals.h"
#include "support/message_window.h"
#include "support/multitasker.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/task_number.h"
#include "support/text.h"

bool SemaphoresRaised = false;
bool MailerWaitTimedOut = false;

namespace {

// The semaphores a run raises, held for the fatal stop to remove.
enum OwnSemaphore { kOwnScan, kOwnNoScan, kOwnSemaphoreCount };
static_assert(kOwnSemaphoreCount <= platform::kMaxRaisedSemaphores,
              "the fatal stop must hold every semaphore a run raises");

constexpr unsigned kPollPauseMs = 490;
// The attempt counter may reach 60 and still poll once more: 61 pauses.
constexpr int kLastAttempt = 60;

// The wait of a run, which RaiseSemaphores may take up again.
struct WaitState {
  int attempts = 0;              // polls made so far; the bound is on them
  bool lockWaitShown = false;    // string 15 was shown in this run
  bool unlocked = false;         // the folder cannot be locked; the run goes on without
  bool mailerWaitShown = false;  // string 31 was shown, and string 33 not yet after it
};
WaitState waitState;

// Whether a semaphore file failure was already reported in this run; one
// report is enough to tell the operator, the rest would only repeat it.
bool failureReported = false;

// The semaphores this run made (DOS paths); empty when not made.
std::string raised[kOwnSemaphoreCount];

bool MailerKnown() { return MailerOf(settings.mailerKind) != nullptr; }

// REQUIRES: MailerKnown().
std::string Prefix() { return std::string(MailerOf(settings.mailerKind)->prefix); }

std::string NoScanName() { return Prefix() + std::string(kNoScanSemaphore); }

void ReportFailure(const std::string& path) {
  if (failureReported) return;
  failureReported = true;
  ShowAndLog('!', LanguageString(kLangSemaphoreFailure) + " " + Quoted(path));
}

enum class Creation { kMade, kTaken, kFailed };

// Creates the semaphore `path` holding this process's identity, complete or
// not at all, where no entry of that name exists. An existing entry is left
// as it is, whatever it is (a link is neither followed nor replaced). A
// failure does not end the run.
Creation CreateSemaphoreFile(const std::string& path) {
  const std::string identity = platform::IdentityText(platform::OwnIdentity()) + "\r\n";
  int error = 0;
  if (platform::DosWriteNewFile(path, identity, &error)) return Creation::kMade;
  if (error == platform::kDosFileExists) return Creation::kTaken;
  ReportFailure(path);
  return Creation::kFailed;
}

// Creates one of the program's own semaphores and marks it for the fatal
// stop. It is marked once it is made, never before: a name marked but not
// made might be another's file, which a stop would then delete. A stop that
// comes in between leaves the semaphore, and its identity lets the next run
// remove it.
Creation RaiseOne(const std::string& path, std::string* raised) {
  const Creation made = CreateSemaphoreFile(path);
  if (made == Creation::kMade) {
    platform::MarkRaisedSemaphore(path);
    *raised = path;
  }
  return made;
}

// Deletes a semaphore this run made, and forgets it.
void LowerOne(std::string* raised) {
  if (raised->empty()) return;
  int error = 0;
  if (FileExists(*raised) && !platform::DosDelete(*raised, &error)) ReportFailure(*raised);
  raised->clear();
}

// Longest semaphore content read for an identity; anything longer is none.
constexpr uint32_t kIdentityMax = 256;

// Whether the file `path` carries the identity of a process of this machine
// that no longer runs (see IdentityIsStale). An empty file, any other
// content and a file that cannot be read are not stale.
bool HoldsStaleIdentity(const std::string& path) {
  platform::FileHandle handle = -1;
  int error = 0;
  if (!platform::DosOpen(path, ReadOnlyOpenMode, &handle, &error)) return false;
  char bytes[kIdentityMax + 1];
  uint32_t done = 0;
  const bool read = platform::DosRead(handle, bytes, sizeof bytes, &done, &error);
  platform::DosClose(handle, &error);
  platform::ProcessIdentity identity;
  return read && done <= kIdentityMax &&
         platform::ParseIdentity(std::string_view(bytes, done), &identity) &&
         platform::IdentityIsStale(identity);
}

// The first entry matching `pattern` that says the mailer is busy, empty
// when none does. With `own` (one of the program's own semaphore names) an
// entry that an earlier run of the program on this machine left when it
// died does not count; with `removeStale` as well, every such entry is
// removed, with string 14, "?" and its name.
std::string BusyEntry(const std::string& pattern, bool own, bool removeStale) {
  platform::DosSearch search;
  platform::DosDirEntry entry;
  int error = 0;
  std::string busy;
  for (bool more = platform::DosFindFirst(pattern, platform::kSearchEveryEntry, &search, &entry,
                                          &error);
       more; more = platform::DosFindNext(&search, &entry, &error)) {
    const std::string path = settings.semaphoreDir + entry.name;
    const bool stale = own && (entry.attr & platform::kAttrDirectory) == 0 &&
                       HoldsStaleIdentity(path);
    if (stale && !removeStale) continue;
    if (stale && platform::DosDelete(path, &error)) {
      ShowAndLog('?', LanguageString(kLangStaleSemaphore) + " " + Quoted(path));
      continue;
    }
    if (stale) ReportFailure(path);
    if (busy.empty()) busy = path;
    if (!removeStale) break;
  }
  return busy;
}

bool MailerBusy() {
  const std::string p = settings.semaphoreDir + Prefix();
  // Both own names are searched at every poll, so that every stale one goes
  // at once and one whose writer dies during the wait goes then.
  const bool scan = !BusyEntry(p + std::string(kScanSemaphore) + "*", true, true).empty();
  const bool noScan = !BusyEntry(settings.semaphoreDir + NoScanName(), true, true).empty();
  return scan || noScan || FileExists(p + std::string(kRenumSemaphore));
}

// Whether no other run of the program works in the netmail folder: this run
// holds the folder's lock, or goes on without one where the folder cannot
// be locked.
bool HoldsNetmailFolder() {
  if (waitState.unlocked) return true;
  int error = 0;
  switch (platform::TryLockFolder(settings.netmailDir, &error)) {
    case platform::FolderLockResult::kTaken:
      return true;
    case platform::FolderLockResult::kBusy:
      return false;
    case platform::FolderLockResult::kUnsupported:
    case platform::FolderLockResult::kFailed:
      break;
  }
  waitState.unlocked = true;
  ShowAndLog('?', LanguageString(kLangFolderUnlocked) + " " + Quoted(settings.netmailDir));
  return true;
}

// Polls until this run holds the netmail folder and the mailer is not busy,
// within the bound that all polls of the run share; with `pauseFirst` it
// pauses and polls at least once. Returns true when the bound ran out:
// string 32 is shown and logged and MailerWaitTimedOut set.
bool WaitWhileBusy(bool pauseFirst) {
  // A semaphore folder reached through another user's link shows nothing
  // trustworthy of the mailer, and takes no semaphore: the run gives up as
  // it does on a mailer that stays busy, so that nothing is written while
  // the mailer may be scanning.
  if (MailerKnown() && RefusedLink('!', settings.semaphoreDir)) {
    MailerWaitTimedOut = true;
    return true;
  }
  const bool watching = MailerKnown() && DirExists(settings.semaphoreDir);
  // The semaphores are polled only once the folder is held: while another
  // run holds it, its own semaphores would look like a busy mailer.
  bool held = HoldsNetmailFolder();
  bool busy = held && watching && MailerBusy();
  while (pauseFirst || !held || busy) {
    pauseFirst = false;
    if (!held && !waitState.lockWaitShown) {
      waitState.lockWaitShown = true;
      ShowAndLog('?', LanguageString(kLangOtherRunWorking));
    }
    if (busy && !waitState.mailerWaitShown) {
      waitState.mailerWaitShown = true;
      ShowAndLog('?', LanguageString(kLangMailerBusy));
    }
    platform::Delay(kPollPauseMs);
    ++waitState.attempts;
    held = HoldsNetmailFolder();
    busy = held && watching && MailerBusy();
    if (!held || busy) ReleaseTimeSlice();
    // The last allowed poll counts as a time-out even when it found the
    // way free: the bound is on polls, not on the outcome.
    if (waitState.attempts > kLastAttempt) {
      ShowAndLog('!', LanguageString(kLangMailerStillBusy));
      MailerWaitTimedOut = true;
      return true;
    }
  }
  if (waitState.mailerWaitShown) {
    waitState.mailerWaitShown = false;
    ShowAndLog('!', LanguageString(kLangMailerDone));
  }
  return false;
}

}  // namespace

void ResetSemaphores() {
  SemaphoresRaised = false;
  MailerWaitTimedOut = false;
  failureReported = false;
  waitState = WaitState();
  for (std::string& path : raised) path.clear();
  platform::UnlockFolder();
  platform::ClearRaisedSemaphores();
}

std::string ScanSemaphoreName() {
  if (!MailerKnown()) return {};
  std::string extension = TaskExtension();
  if (extension.empty()) extension = "0";
  return Prefix() + std::string(kScanSemaphore) + extension;
}

bool WaitForMailer() {
  waitState.attempts = 0;
  return WaitWhileBusy(false);
}

void RaiseSemaphores() {
  if (!settings.createSemaphores || !MailerKnown()) return;
  const std::string scan = settings.semaphoreDir + ScanSemaphoreName();
  const std::string noScan = settings.semaphoreDir + NoScanName();
  for (;;) {
    const Creation scanMade = RaiseOne(scan, &raised[kOwnScan]);
    if (scanMade != Creation::kTaken &&
        RaiseOne(noScan, &raised[kOwnNoScan]) != Creation::kTaken) {
      break;
    }
    // A semaphore of that name appeared after the last poll: the mailer (or
    // a run on another host) began meanwhile, so the wait goes on. Each
    // retry costs a poll, so that an entry the polls cannot see (a pipe of
    // that name) still ends in the time-out.
    platform::ClearRaisedSemaphores();
    LowerOne(&raised[kOwnScan]);
    if (WaitWhileBusy(true)) return;
  }
  SemaphoresRaised = true;
}

void LowerSemaphores() {
  if (!SemaphoresRaised || !MailerKnown()) return;
  LowerOne(&raised[kOwnScan]);
  LowerOne(&raised[kOwnNoScan]);
  platform::ClearRaisedSemaphores();
}

void RequestRescan() {
  if (!SemaphoresRaised || !MailerKnown()) return;
  for (std::string_view prefix : MailerOf(settings.mailerKind)->rescanPrefixes) {
    CreateSemaphoreFile(settings.semaphoreDir + std::string(prefix) +
                        std::string(kRescanSemaphore));
  }
}

std::string MailerSemaphoreSetNow() {
  if (!MailerKnown()) return {};
  const std::string p = settings.semaphoreDir + Prefix();
  std::string busy = BusyEntry(p + std::string(kScanSemaphore) + "*", true, false);
  if (busy.empty()) busy = BusyEntry(p + std::string(kRenumSemaphore), false, false);
  if (busy.empty()) busy = BusyEntry(settings.semaphoreDir + NoScanName(), true, false);
  return busy;
}
