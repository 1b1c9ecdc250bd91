// The run's closing lines and its ways out that leave the main sequence
// early: what the main sequence, the configuration passes and the purge
// share, so that none of them needs the others' files.
#pragma once

#include <string>

#include "support/text_file.h"

namespace run {

// Opens the closing lines: character 254 and a blank.
inline const std::string kClosingMark = "\xFE ";

// The screen and terminal back to the user.
void FinishTerminal();

// The two scan tables given back at the end of the run.
void ReleaseScanTables();

// The closing line on row 22 (character 254, a blank, ProgramName, a blank,
// language string 25), written directly in light red on black and given as
// a plain line.
void WriteFinalLine();

// Exit path C, a missing netmail folder (found by pass 3): reports the
// folder, sounds the alarm, writes the closing lines, restores the cursor,
// closes `configFile` when it is open, gives back the scan tables and ends
// the process with exit code 0. The semaphore steps of shutdown are not run.
[[noreturn]] void ExitNetmailFolderMissing(support::TextFile* configFile);

// The same stop for a netmail folder reached through a link the link rule
// refuses (see platform::DosPathFollowsLinkRule, which refused it last):
// string 70, the folder and the link with its owner, shown and logged with
// "!", and the same closing.
[[noreturn]] void ExitNetmailFolderRefused(support::TextFile* configFile);

}  // namespace run
