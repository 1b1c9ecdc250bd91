#include "mailer/semaphores.h"

#include <string_view>

#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "run/multitasker.h"
#include "run/run_state.h"
#include "run/status_screen.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/paths.h"
#include "support/string_numbers.h"
#include "support/task_number.h"
#include "support/text.h"

bool SemaphoresRaised = false;
bool MailerWaitTimedOut = false;

namespace {

// Two-letter semaphore prefixes indexed by MailerKind; a mailer's second
// prefix (used only for the rescan request) is the entry two further on.
constexpr const char* kSemaphorePrefixes[4] = {"FD", "IM", "FM", "IE"};

constexpr unsigned kPollPauseMs = 490;
// The attempt counter may reach 60 and still poll once more: 61 pauses.
constexpr int kLastAttempt = 60;

// Whether a semaphore file failure was already reported in this run; one
// report is enough to tell the operator, the rest would only repeat it.
bool failureReported = false;

bool MailerKnown() { return settings.mailerKind != MailerKind::None; }

std::string Prefix() { return kSemaphorePrefixes[static_cast<int>(settings.mailerKind)]; }

std::string SecondPrefix() {
  return kSemaphorePrefixes[static_cast<int>(settings.mailerKind) + 2];
}

void ReportFailure(const std::string& path) {
  if (failureReported) return;
  failureReported = true;
  ShowAndLog('!', LanguageString(kLangSemaphoreFailure) + " " + Quoted(path));
}

// Creates `path` as an empty file. A failure does not end the run.
bool CreateEmptyFile(const std::string& path) {
  platform::FileHandle handle = -1;
  int error = 0;
  if (!platform::DosCreate(path, &handle, &error)) {
    ReportFailure(path);
    return false;
  }
  if (!platform::DosClose(handle, &error)) {
    ReportFailure(path);
    return false;
  }
  return true;
}

void DeleteIfPresent(const std::string& path) {
  if (!FileExists(path)) return;
  int error = 0;
  if (!platform::DosDelete(path, &error)) ReportFailure(path);
}

bool MailerBusy() {
  const std::string p = settings.semaphoreDir + Prefix();
  return FileExists(p + "SCAN.*") || FileExists(p + "RENUM.*") || FileExists(p + "NOSCAN.NOW");
}

}  // namespace

void ResetSemaphores() {
  SemaphoresRaised = false;
  MailerWaitTimedOut = false;
  failureReported = false;
  platform::ClearRaisedSemaphores();
}

std::string ScanSemaphoreName() {
  if (!MailerKnown()) return {};
  std::string extension = TaskExtension();
  if (extension.empty()) extension = "0";
  return Prefix() + "SCAN." + extension;
}

bool WaitForMailer() {
  if (!MailerKnown()) return false;
  if (!DirExists(settings.semaphoreDir)) return false;
  if (!MailerBusy()) return false;

  ShowAndLog('?', LanguageString(kLangMailerBusy));
  int attempts = 0;
  bool busy = true;
  do {
    platform::Delay(kPollPauseMs);
    busy = MailerBusy();
    if (busy) ReleaseTimeSlice();
    ++attempts;
  } while (busy && attempts <= kLastAttempt);

  // The last allowed poll counts as a time-out even when it found the
  // semaphores gone: the bound is on polls, not on the outcome.
  if (busy || attempts > kLastAttempt) {
    ShowAndLog('!', LanguageString(kLangMailerStillBusy));
    MailerWaitTimedOut = true;
    return true;
  }
  ShowAndLog('!', LanguageString(kLangMailerDone));
  return false;
}

void RaiseSemaphores() {
  if (!settings.createSemaphores || !MailerKnown()) return;
  const std::string scan = settings.semaphoreDir + ScanSemaphoreName();
  const std::string noScan = settings.semaphoreDir + Prefix() + "NOSCAN.NOW";

  // Each file is marked before it is created, so that a signal arriving in
  // between still removes it; a file that could not be created is unmarked
  // again, since a file of that name is not ours to delete.
  platform::MarkRaisedSemaphore(scan);
  const bool scanMade = CreateEmptyFile(scan);
  if (!scanMade) platform::ClearRaisedSemaphores();
  platform::MarkRaisedSemaphore(noScan);
  if (!CreateEmptyFile(noScan)) {
    platform::ClearRaisedSemaphores();
    if (scanMade) platform::MarkRaisedSemaphore(scan);
  }
  SemaphoresRaised = true;
}

void LowerSemaphores() {
  if (!SemaphoresRaised || !MailerKnown()) return;
  DeleteIfPresent(settings.semaphoreDir + ScanSemaphoreName());
  DeleteIfPresent(settings.semaphoreDir + Prefix() + "NOSCAN.NOW");
  platform::ClearRaisedSemaphores();
}

void RequestRescan() {
  if (!SemaphoresRaised || !MailerKnown()) return;
  CreateEmptyFile(settings.semaphoreDir + Prefix() + "RESCAN.NOW");
  CreateEmptyFile(settings.semaphoreDir + SecondPrefix() + "RESCAN.NOW");
}
