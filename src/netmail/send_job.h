// The send job: one SEND line's files, each not already attached by an own
// pending message, become file-attach messages numbered above the highest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netmail/composer.h"
#include "support/fido_address.h"

// The values parsed from one SEND line.
struct SendJobValues {
  Flavour flavour;          // exactly one flag set
  FidoAddress origin;       // second word
  FidoAddress destination;  // third word
};

// The flavour of `word` compared upper-cased as a whole word ("CRASH",
// "HOLD", "DIRECT", "IMMEDIATE", "NORMAL"); any other word is normal.
Flavour ParseFlavour(std::string_view word);

// Shows and logs with "?", once a run whatever the folder's spelling, each
// plain file of the folder `dir` (expanded, with its backslash) whose host
// name DOS cannot name, as the folder followed by that name; such a file is
// never sent. Dot-files are hidden and not reported; a missing folder gives
// nothing.
void ReportUnnamedFiles(const std::string& dir);

// The subjects a send job over `directory` (a SEND line's first word) would
// give its messages now, in its order: for every plain or read-only file of
// the folder in the order of the DOS names, the upper-case full path (a "."
// appended when it holds none), before any length check. Reads only; shows
// and logs nothing. Empty when the folder is missing or holds no file, and
// when it cannot be listed: `*error` is then the DOS error code (kDosOk
// otherwise).
std::vector<std::string> SendFolderPaths(std::string_view directory, int* error);

// Forgets which files were reported (the start of a run).
void ResetSendJobs();

// Puts the run state of the message base and of every layer below it back to
// its start value: the settings, the folder scan, the semaphores, the send
// jobs, the log, the text buffer and the run's list of new messages.
void ResetMessageBase();

// Does nothing when MailerWaitTimedOut. Otherwise reports the directory
// (and a missing plain template, then used without one; a directory or
// plain template whose full path is too long to keep refuses the whole job
// through RefuseLongPath) and its files that DOS cannot name, and, for every
// plain or read-only file of `directory` in the order of the DOS names,
// builds its upper-case full path (a "."
// appended when the path holds none); a path longer than the 71 characters
// of a subject is skipped with a "!" report, a path in PendingAttachList is
// skipped silently, and every other one is written by ComposeMessage as the
// number after HighestMsgNumber, which then becomes the number used. When no
// number is left the job's remaining files are not sent.
// REQUIRES: ScanNetmailFolder has run (netmailDir set).
void RunSendJob(std::string_view directory, std::string_view origin,
                std::string_view destination, std::string_view flavourWord,
                std::string_view domainSuffix, std::string_view templateArgument);
