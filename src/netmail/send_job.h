// The send job: one SEND line's files, each not already attached by an own
// pending message, become file-attach messages numbered above the highest.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/composer.h"
#include "netmail/packed_texts.h"
#include "support/fido_address.h"

namespace netmail {

// The values parsed from one SEND line.
struct SendJobValues {
  Flavour flavour;          // exactly one flag set
  support::FidoAddress origin;       // second word
  support::FidoAddress destination;  // third word
};

// Why a SEND line's work is skipped, as bits of SendJob::refusals: a line
// may carry several, and each pass reports the first of those it tests.
enum SendRefusal : uint16_t {
  kRefusedLineCut = 1 << 0,        // cut at 255 characters within its six words
  kRefusedEmptyFolder = 1 << 1,    // no folder word: the working folder would be sent
  kRefusedGarbledAddress = 1 << 2, // an address word that is not one (IsAddressWord)
  kRefusedFolderTooLong = 1 << 3,  // the folder is longer than kExpandedPathMax expanded
  kRefusedTemplateTooLong = 1 << 4,  // so is the plain template's name
  kRefusedAboveNetmail = 1 << 5,   // no NETMAIL line above it: no folder to write into
  kRefusedProgramFolder = 1 << 6,  // the netmail or the semaphore folder (IsProgramFolder)
};

// One SEND line, parsed once: what every pass and the check decide by.
struct SendJob {
  std::array<std::string, 6> words;  // as split from the line; missing ones empty
  std::string folder;         // the folder word expanded, with its backslash
  std::string expandedFolder; // the folder word expanded, as RefuseLongPath tests it
  support::FidoAddress origin;         // second word
  support::FidoAddress destination;    // third word
  std::string garbledAddress; // the first address word that is not one; empty when none
  Flavour flavour;            // exactly one flag set
  std::string templateName;   // "@" and a list name as written, a plain name expanded and
                              // trimmed, or empty; whether it is there is asked at job time
  uint16_t refusals = 0;      // SendRefusal bits
  std::string lineText;       // the whole line as read, for the reports that quote it
};

// The record of the SEND line `lineText` ("SEND " still in front) split into
// `words`, with the refusals its words alone decide (empty folder, garbled
// address, folder or template too long); the caller adds the others.
SendJob ParseSendJob(const std::array<std::string, 6>& words, std::string_view lineText);

// Shows and logs ("!") why `job` is skipped for the refusal bit `refusal`,
// which `job` carries: language string 74 with the last word as read for a
// cut line, 71 or 72 with the line, 46 with the path too long, 3 with the
// folder word, 44 with the folder.
void ReportSendRefusal(const SendJob& job, SendRefusal refusal);

// The text ReportSendRefusal shows for `refusal` of `job`, without its mark.
std::string SendRefusalText(const SendJob& job, SendRefusal refusal);

// The flavour of `word` compared upper-cased as a whole word ("CRASH",
// "HOLD", "DIRECT", "IMMEDIATE", "NORMAL"); any other word is normal.
Flavour ParseFlavour(std::string_view word);

// Shows and logs with "?", once a run whatever the folder's spelling, each
// plain file of the folder `dir` (expanded, with its backslash) whose host
// name DOS cannot name (language string 13) or that a case twin hides
// (IsCaseTwin, language string 73), as the folder followed by that name;
// such a file is never sent. Dot-files are hidden and not reported; a missing folder gives
// nothing.
void ReportUnnamedFiles(const std::string& dir);

// The subjects a send job over `directory` (a SEND line's first word) would
// give its messages now, in its order: for every plain or read-only file of
// the folder in the order of the DOS names, the upper-case full path (a "."
// appended when it holds none), before any length check. Reads only; shows
// and logs nothing. Empty when the folder is missing or holds no file, and
// when it cannot be listed: `*error` is then the DOS error code (kDosOk
// otherwise).
PackedTexts SendFolderPaths(std::string_view directory, int* error);

// Returns true iff `unlistedName`, one of the names DosUnlistedFiles gives,
// is hidden by another entry whose name differs only in case: it is a valid
// 8.3 name, so only such a twin keeps it out of the listing.
bool IsCaseTwin(std::string_view unlistedName);

// Forgets which files were reported (the start of a run).
void ResetSendJobs();

// Does nothing when MailerWaitTimedOut. Otherwise reports the directory
// (and a plain template that is no ordinary file, then used without one)
// and its files that DOS cannot name, and, for every
// plain or read-only file of `directory` in the order of the DOS names,
// builds its upper-case full path (a "."
// appended when the path holds none); a path longer than the 71 characters
// of a subject is skipped with a "!" report, a path in PendingAttachList is
// skipped silently, and every other one is written by ComposeMessage as the
// number after HighestMsgNumber, which then becomes the number used. When no
// number is left the job's remaining files are not sent.
// REQUIRES: ScanNetmailFolder has run (netmailDir set); `job` carries no
// refusal.
void RunSendJob(const SendJob& job);

// RunSendJob of the line of these six words, after reporting the first
// refusal its words decide (template, then folder too long), if any.
void RunSendJob(std::string_view directory, std::string_view origin,
                std::string_view destination, std::string_view flavourWord,
                std::string_view domainSuffix, std::string_view templateArgument);

}  // namespace netmail
