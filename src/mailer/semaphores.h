// The semaphore files shared with the mailer: waiting while the mailer is
// busy, raising the program's own, lowering them and asking for a rescan.
#pragma once

#include <string>

// Set when RaiseSemaphores has created its files; never cleared in a run.
extern bool SemaphoresRaised;
// Set when WaitForMailer gave up; the scan and every send job then do nothing.
extern bool MailerWaitTimedOut;

void ResetSemaphores();

// Returns true when the bounded wait (at most 61 polls 490 ms apart) timed out.
bool WaitForMailer();
void RaiseSemaphores();
void LowerSemaphores();
void RequestRescan();

// The scan semaphore's name: prefix + "SCAN." + task extension ("0" without one).
std::string ScanSemaphoreName();
