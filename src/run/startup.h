// The program's entry and spine: module start-up, the main sequence (language
// file, run state, status screen, the configuration passes), shutdown, and
// the three early ways out: an unusable language file (A), a missing
// configuration file (B) and a missing netmail folder (C).
#pragma once

#include "run/run_state.h"
#include "support/text_file.h"

// What one run does after the settings pass.
enum class RunKind {
  kSend,       // the run: finds work, scans the netmail folder, attaches files
  kPurgeSent,  // --purge-sent: deletes what the own sent messages' KFS and K/S ask (PurgePass)
};

// Runs the whole program once. Returns the exit code: 0 on every orderly way
// out, 1 when the drive map is unusable (reported on standard error before
// anything else is touched). A fatal I/O stop does not return. A purge asks
// the mailer for a rescan only when it deleted a message.
int RunProgram(RunKind kind = RunKind::kSend);

// The mailer chosen from the environment: FD, FDOPT (FrontDoor), then IM,
// IMOPT (InterMail), each non-empty value overriding the one before; None
// when no variable holds a value.
MailerKind MailerFromEnvironment();

// The closing line on row 22 (character 254, a blank, ProgramName, a blank,
// language string 25), written directly in light red on black and given as
// a plain line.
void WriteFinalLine();

// Exit path C, a missing netmail folder (found by pass 3): reports the
// folder, sounds the alarm, writes the closing lines, restores the cursor,
// closes `configFile` when it is open, gives back the scan tables and ends
// the process with exit code 0. The semaphore steps of shutdown are not run.
[[noreturn]] void ExitNetmailFolderMissing(TextFile* configFile);

// The same stop for a netmail folder reached through a link the link rule
// refuses (see platform::DosPathFollowsLinkRule, which refused it last):
// string 70, the folder and the link with its owner, shown and logged with
// "!", and the same closing.
[[noreturn]] void ExitNetmailFolderRefused(TextFile* configFile);
