#include "mailer/semaphores.h"

#include <string_view>
#include <vector>

#include "mailer/mailers.h"
#include "platform/clock.h"
#include "platform/delay.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/process_identity.h"
#include "platform/semaphore_files.h"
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

namespace mailer {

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

// A semaphore older than this is stuck: no mailer scans for an hour. Where
// the file system stores local times the stamp may be off by the time
// zone's offset, up to 14 hours either way.
constexpr int64_t kStuckAfterSeconds = 3600;
constexpr int64_t kStuckAfterLocalSeconds = 15 * 3600;

// The wait of a run, which RaiseSemaphores may take up again.
struct WaitState {
  int attempts = 0;              // polls made so far; the bound is on them
  bool lockWaitShown = false;    // string 15 was shown in this run
  bool unlocked = false;         // the folder cannot be locked; the run goes on without
  bool mailerWaitShown = false;  // string 31 was shown, and string 33 not yet after it
  std::vector<SemaphoreSeen> busy;  // what made the last poll wait; empty when it did not
};
WaitState waitState;

// Whether a semaphore file failure was already reported in this run; one
// report is enough to tell the operator, the rest would only repeat it.
bool failureReported = false;

// A semaphore this run made: its DOS path (empty when not made) and the
// file it is, so that only that file is ever removed under its name.
struct RaisedFile {
  std::string path;
  platform::SemaphoreFileKey key;
  std::string content;  // the identity line written into it
};
RaisedFile raised[kOwnSemaphoreCount];

bool MailerKnown() { return MailerOf(support::settings.mailerKind) != nullptr; }

// REQUIRES: MailerKnown().
std::string Prefix() { return std::string(MailerOf(support::settings.mailerKind)->prefix); }

std::string NoScanName() { return Prefix() + std::string(kNoScanSemaphore); }

void ReportFailure(const std::string& path) {
  if (failureReported) return;
  failureReported = true;
  support::ShowAndLog(
      '!', support::LanguageString(support::kLangSemaphoreFailure) + " " + support::Quoted(path));
}

enum class Creation { kMade, kTaken, kFailed };

// Creates the semaphore `path` holding this process's identity, complete or
// not at all, where no entry of that name exists. An existing entry is left
// as it is, whatever it is (a link is neither followed nor replaced). A
// failure does not end the run.
std::string OwnIdentityLine() { return platform::IdentityText(platform::OwnIdentity()) + "\r\n"; }

Creation CreateSemaphoreFile(const std::string& path) {
  int error = 0;
  if (platform::DosWriteNewFile(path, OwnIdentityLine(), &error)) return Creation::kMade;
  if (error == platform::kDosFileExists) return Creation::kTaken;
  ReportFailure(path);
  return Creation::kFailed;
}

// Creates one of the program's own semaphores and marks it for the fatal
// stop. It is marked once it is made, never before: a name marked but not
// made might be another's file, which a stop would then delete. A stop that
// comes in between leaves the semaphore, and its identity lets the next run
// remove it. The file is known by its device, inode and bytes from here on;
// a name that holds another file already (replaced at once) counts as taken.
Creation RaiseOne(const std::string& path, RaisedFile* raised) {
  const Creation made = CreateSemaphoreFile(path);
  if (made != Creation::kMade) return made;
  platform::SemaphoreFileLook look;
  int error = 0;
  if (!platform::LookAtSemaphoreFile(path, &look, &error) || !look.plainFile ||
      look.content != OwnIdentityLine()) {
    return Creation::kTaken;
  }
  platform::MarkRaisedSemaphore(path, look.key, look.content);
  *raised = RaisedFile{path, look.key, look.content};
  return made;
}

// Removes a semaphore this run made, if its name still holds it, and
// forgets it.
void LowerOne(RaisedFile* raised) {
  if (raised->path.empty()) return;
  int error = 0;
  if (platform::RemoveSemaphoreFile(raised->path, raised->key, raised->content, &error) ==
      platform::SemaphoreRemoval::kFailed) {
    ReportFailure(raised->path);
  }
  *raised = RaisedFile();
}

// Whether the file looked at is a plain file carrying the identity of a
// process of this machine that no longer runs (see IdentityIsStale). An
// empty file, any other content, a link, pipe or folder are not stale.
bool HoldsStaleIdentity(const platform::SemaphoreFileLook& look) {
  platform::ProcessIdentity identity;
  return look.plainFile && !look.cutShort && platform::ParseIdentity(look.content, &identity) &&
         platform::IdentityIsStale(identity);
}

// `path` as a run sees it now: its age from its stamp and the identity it holds.
SemaphoreSeen Seen(const std::string& path, const platform::SemaphoreFileLook& look) {
  SemaphoreSeen seen;
  seen.path = path;
  platform::ProcessIdentity identity;
  if (look.plainFile && !look.cutShort && platform::ParseIdentity(look.content, &identity)) {
    seen.identity = platform::IdentityText(identity);
  }
  const int64_t now = platform::NowStampSeconds();
  if (look.stampKnown && look.stampSeconds <= now) {
    seen.ageKnown = true;
    seen.ageSeconds = now - look.stampSeconds;
    seen.stuck = seen.ageSeconds > (look.localTimes ? kStuckAfterLocalSeconds : kStuckAfterSeconds);
  }
  return seen;
}

// Adds the entries matching `pattern` that say the mailer is busy to
// `*busy`. With `own` (one of the program's own semaphore names) an entry
// that an earlier run of the program on this machine left when it died
// does not count: with `removeStale` it is removed, with string 14, "?" and
// its name, and only while it is still the file judged; without, it is
// added marked stale.
void AddBusyEntries(const std::string& pattern, bool own, bool removeStale,
                    std::vector<SemaphoreSeen>* busy) {
  platform::DosSearch search;
  platform::DosDirEntry entry;
  int error = 0;
  for (bool more = platform::DosFindFirst(pattern, platform::kSearchEveryEntry, &search, &entry,
                                          &error);
       more; more = platform::DosFindNext(&search, &entry, &error)) {
    const std::string path = support::settings.semaphoreDir + entry.name;
    platform::SemaphoreFileLook look;
    // An entry gone since the listing no longer makes anyone wait.
    if (!platform::LookAtSemaphoreFile(path, &look, &error) &&
        error == platform::kDosFileNotFound) {
      continue;
    }
    const bool stale = own && HoldsStaleIdentity(look);
    if (stale && !removeStale) {
      busy->push_back(Seen(path, look));
      busy->back().stale = true;
      continue;
    }
    if (stale) {
      switch (platform::RemoveSemaphoreFile(path, look.key, look.content, &error)) {
        case platform::SemaphoreRemoval::kRemoved:
          support::ShowAndLog('?', support::LanguageString(support::kLangStaleSemaphore) + " " +
                                       support::Quoted(path));
          continue;
        case platform::SemaphoreRemoval::kNotThere:
          continue;
        case platform::SemaphoreRemoval::kChanged:
          // Another entry took the name since it was judged: that one waits.
          platform::LookAtSemaphoreFile(path, &look, &error);
          break;
        case platform::SemaphoreRemoval::kFailed:
          ReportFailure(path);
          break;
      }
    }
    busy->push_back(Seen(path, look));
  }
}

// Every semaphore of the mailer's names now; the program's own stale ones
// are removed with `removeStale`, else listed marked stale.
std::vector<SemaphoreSeen> SemaphoresNow(bool removeStale) {
  const std::string p = support::settings.semaphoreDir + Prefix();
  std::vector<SemaphoreSeen> busy;
  // Both own names are searched at every poll, so that every stale one goes
  // at once and one whose writer dies during the wait goes then.
  AddBusyEntries(p + std::string(kScanSemaphore) + "*", true, removeStale, &busy);
  AddBusyEntries(p + std::string(kRenumSemaphore), false, removeStale, &busy);
  AddBusyEntries(support::settings.semaphoreDir + NoScanName(), true, removeStale, &busy);
  return busy;
}

// Polls the semaphores; what makes the run wait is kept in waitState.busy.
bool MailerBusy() {
  waitState.busy = SemaphoresNow(true);
  return !waitState.busy.empty();
}

// The stuck semaphore of the last poll that has stood longest; nullptr when
// none is stuck.
const SemaphoreSeen* OldestStuck() {
  const SemaphoreSeen* oldest = nullptr;
  for (const SemaphoreSeen& seen : waitState.busy) {
    if (seen.stuck && (oldest == nullptr || seen.ageSeconds > oldest->ageSeconds)) oldest = &seen;
  }
  return oldest;
}

// Whether no other run of the program works in the netmail folder: this run
// holds the folder's lock, or goes on without one where the folder cannot
// be locked.
bool HoldsNetmailFolder() {
  if (waitState.unlocked) return true;
  int error = 0;
  switch (platform::TryLockFolder(support::settings.netmailDir, &error)) {
    case platform::FolderLockResult::kTaken:
      return true;
    case platform::FolderLockResult::kBusy:
      return false;
    case platform::FolderLockResult::kUnsupported:
    case platform::FolderLockResult::kFailed:
      break;
  }
  waitState.unlocked = true;
  support::ShowAndLog('?', support::LanguageString(support::kLangFolderUnlocked) + " " +
                               support::Quoted(support::settings.netmailDir));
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
  if (MailerKnown() && support::RefusedLink('!', support::settings.semaphoreDir)) {
    MailerWaitTimedOut = true;
    return true;
  }
  const bool watching = MailerKnown() && support::DirExists(support::settings.semaphoreDir);
  // The semaphores are polled only once the folder is held: while another
  // run holds it, its own semaphores would look like a busy mailer.
  bool held = HoldsNetmailFolder();
  waitState.busy.clear();
  bool busy = held && watching && MailerBusy();
  while (pauseFirst || !held || busy) {
    pauseFirst = false;
    if (!held && !waitState.lockWaitShown) {
      waitState.lockWaitShown = true;
      support::ShowAndLog('?', support::LanguageString(support::kLangOtherRunWorking));
    }
    if (busy && !waitState.mailerWaitShown) {
      waitState.mailerWaitShown = true;
      support::ShowAndLog('?', support::LanguageString(support::kLangMailerBusy));
    }
    platform::Delay(kPollPauseMs);
    ++waitState.attempts;
    held = HoldsNetmailFolder();
    waitState.busy.clear();
    busy = held && watching && MailerBusy();
    if (!held || busy) support::ReleaseTimeSlice();
    // The last allowed poll counts as a time-out even when it found the
    // way free: the bound is on polls, not on the outcome.
    if (waitState.attempts > kLastAttempt) {
      if (!held) {
        support::ShowAndLog('!', support::LanguageString(support::kLangOtherRunStillWorking));
      } else {
        // A semaphore no mailer has taken back for so long will not go by
        // waiting: the operator must see that it is this one, not a busy mailer.
        if (const SemaphoreSeen* stuck = OldestStuck()) {
          support::ShowAndLog('!', support::LanguageString(support::kLangSemaphoreStuck) + " (" +
                                       AgeText(stuck->ageSeconds) + ") " +
                                       support::Quoted(stuck->path));
        }
        support::ShowAndLog('!', support::LanguageString(support::kLangMailerStillBusy));
      }
      MailerWaitTimedOut = true;
      return true;
    }
  }
  if (waitState.mailerWaitShown) {
    waitState.mailerWaitShown = false;
    support::ShowAndLog('!', support::LanguageString(support::kLangMailerDone));
  }
  return false;
}

}  // namespace

void ResetSemaphores() {
  SemaphoresRaised = false;
  MailerWaitTimedOut = false;
  failureReported = false;
  waitState = WaitState();
  for (RaisedFile& file : raised) file = RaisedFile();
  platform::UnlockFolder();
  platform::ClearRaisedSemaphores();
}

std::string ScanSemaphoreName() {
  if (!MailerKnown()) return {};
  std::string extension = support::TaskExtension();
  if (extension.empty()) extension = "0";
  return Prefix() + std::string(kScanSemaphore) + extension;
}

bool WaitForMailer() {
  waitState.attempts = 0;
  return WaitWhileBusy(false);
}

void RaiseSemaphores() {
  if (!support::settings.createSemaphores || !MailerKnown()) return;
  const std::string scan = support::settings.semaphoreDir + ScanSemaphoreName();
  const std::string noScan = support::settings.semaphoreDir + NoScanName();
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
  for (std::string_view prefix : MailerOf(support::settings.mailerKind)->rescanPrefixes) {
    CreateSemaphoreFile(support::settings.semaphoreDir + std::string(prefix) +
                        std::string(kRescanSemaphore));
  }
}

std::vector<SemaphoreSeen> MailerSemaphoresNow() {
  if (!MailerKnown() || !support::DirExists(support::settings.semaphoreDir)) return {};
  return SemaphoresNow(false);
}

std::string MailerSemaphoreSetNow() {
  for (const SemaphoreSeen& seen : MailerSemaphoresNow()) {
    if (!seen.stale) return seen.path;
  }
  return {};
}

std::string AgeText(int64_t seconds) {
  constexpr int64_t kHour = 3600;
  if (seconds < kHour) return support::IntToText(static_cast<int32_t>(seconds / 60)) + " min";
  if (seconds < 48 * kHour) return support::IntToText(static_cast<int32_t>(seconds / kHour)) + " h";
  return support::IntToText(static_cast<int32_t>(seconds / (24 * kHour))) + " d";
}

}  // namespace mailer
