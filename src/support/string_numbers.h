// The numbers of the language strings the program shows and logs, named by
// their role: one table, so that a number is never chosen twice. Numbers 0 to
// 65 are the fixed records of the language file; from 66 on they are the
// records of its extension, each with an English text built into the program
// for a file that does not hold it (see language.h).
#pragma once

namespace support {

enum LanguageStringNumber : int {
  kLangMessagesTitle = 1,        // title of the message window (row 8)
  kLangLogUnusable = 2,          // the activity log cannot be opened
  kLangSendBeforeNetmail = 3,    // "!": a SEND line before any NETMAIL line is skipped
  kLangHeaderTail = 4,           // row 1 of the screen, after the version
  kLangSubtitle = 5,             // row 2 of the screen
  kLangPathTooLong = 6,          // "!": a path longer than a subject is not attached
  kLangShortMessage = 7,         // "?": a message file shorter than its header
  kLangSemaphoreFailure = 8,     // "!": a semaphore file cannot be created or deleted
  kLangBodyCut = 9,              // "!": a template body cut at the text limit
  kLangNoFreeNumber = 10,        // "!": no message number is left
  kLangSecondNetmail = 11,       // "!": a second NETMAIL line is ignored
  kLangDefaultToName = 12,       // second word of the default To name
  kLangUnnamedFile = 13,         // "?": a file in a SEND folder that DOS cannot name
  kLangStaleSemaphore = 14,      // "?": a stale semaphore of the program's own removed
  kLangOtherRunWorking = 15,     // "?": another run works in the netmail folder, waiting
  kLangFileAttached = 16,        // a message attaches this file
  kLangMessageWritten = 17,      // "+": a message to an address ...
  kLangFlavour = 18,             // "*": ... with this flavour
  kLangTopTitle = 19,            // title of the box (row 6)
  kLangScaleTitle = 20,          // title above the percent scale (row 14)
  kLangConfigRead = 21,          // the configuration file is being read
  kLangSendDirMissing = 22,      // "+": pass 2 met a missing SEND directory
  kLangNetmailMissing = 23,      // the netmail folder is missing ...
  kLangNetmailMissingTail = 24,  // ... (after the folder's name)
  kLangFinal = 25,               // the final line, after the program's name
  kLangScanAnnounced = 26,       // "+": the netmail folder is scanned
  kLangNoWork = 27,              // "!": no SEND directory holds a file
  kLangConfigDone = 28,          // the configuration file is done
  kLangConfigMissing = 29,       // the configuration file is missing ...
  kLangConfigMissingTail = 30,   // ... (after its name)
  kLangMailerBusy = 31,          // "?": the mailer is busy, waiting
  kLangMailerStillBusy = 32,     // "!": the wait for the mailer timed out
  kLangMailerDone = 33,          // "!": the mailer finished in time
  kLangOpenFailed = 34,          // "?": a message file cannot be opened or read
  kLangItemLabel = 35,           // label of the current-item field (row 7)
  kLangBottomTitle = 36,         // bottom title after the percent figure (row 19)
  kLangDirectoryFound = 37,      // a SEND directory is searched ...
  kLangDirectoryFoundTail = 38,  // ... (after its name)
  kLangDirectoryMissing = 39,    // "+": a SEND directory is missing
  kLangFrom = 40,                // "from" between the two addresses of a message
  kLangTemplateMissing = 41,     // "+": a template file is missing
  kLangClosing = 42,             // the closing line after a template body
  kLangMessageWithdrawn = 43,    // "!": the fatal stop withdrew an unfinished message
  kLangSendFolderRefused = 44,   // "!": a SEND folder that is the netmail or semaphore folder
  kLangFolderUnlocked = 45,      // "?": the netmail folder cannot be locked, going on
  kLangPathCut = 46,  // "!": a path over its limit (79 expanded, 40 a folder); line skipped
  // 47..58 are the months, 59..65 the weekdays.

  // The extension. Each issue of new texts takes the next free numbers.
  kLangFatalStop = 66,             // "!": the run stopped on a runtime error (the error follows)
  kLangCannotRead = 67,            // "!": a folder, template or list cannot be read (path, reason)
  kLangSemaphoreStuck = 68,        // "!": a semaphore that makes the run wait is older than an hour
  kLangOtherRunStillWorking = 69,  // "!": another run still holds the netmail folder, gave up
  kLangLinkRefused = 70,           // "!"/"?": a path leads through another user's link
  kLangSendFolderEmpty = 71,       // "!": a SEND line without a folder word is skipped
  kLangAddressGarbled = 72,        // "!": a SEND line with an address that is not one is skipped
  kLangCaseTwin = 73,              // "?": a file hidden by a name that differs only in case
  kLangLineTooLong = 74,           // "!": a SEND or list line over 255 characters is skipped
  kLangSentFileDeleted = 75,       // "+": the purge deleted a sent file
  kLangSentMessageDeleted = 76,    // "+": the purge deleted a sent message
  kLangSentFileKept = 77,          // "!": the purge kept a sent file (the reason follows)
  kLangStringNumberEnd             // one past the highest number in use
};

}  // namespace support
