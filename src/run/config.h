// The configuration file: its three passes over one open text file.
//
// A line is a keyword's line when its first characters, upper-cased, equal
// the keyword (exactly as many characters as the keyword has; leading blanks
// prevent a match, anything may follow). Values start two columns after the
// keyword and run to the end of the line, untrimmed. Every other line is
// ignored.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "support/text_file.h"

// Pass 1: RunSettings (log, mailer, semaphores). Each LOGFILE line sets
// logEnabled and hands the expanded path to OpenLog; one whose path is too
// long to keep is refused instead (RefuseLongPath).
void ReadSettingsPass(TextFile* file);
// Pass 2: workFound, true when a SEND directory holds an ordinary file.
// A missing SEND directory met before that is reported ("+"), one too long
// to keep is refused ("!", RefuseLongPath) and counts for nothing.
void FindWorkPass(TextFile* file);
// Pass 3: netmail folder and scan, time zone, send jobs, line by line. May
// end the run by exit path C. With work, a SEND line met before the first
// NETMAIL line is skipped and reported ("!"), since its messages would land
// in the current directory; a second NETMAIL line is ignored and reported
// ("!"), since the folder scan runs once per run.
void SendPass(TextFile* file);

// Returns true iff `line` is a line of `keyword`.
bool IsKeywordLine(std::string_view line, std::string_view keyword);

// Every keyword the passes know, the mailers' among them, as compared.
std::vector<std::string_view> ConfigurationKeywords();

// The keyword (one of ConfigurationKeywords) whose line `line` is; empty
// when the line is a comment. No line is the line of two keywords.
std::string_view LineKeyword(std::string_view line);

// The value of a line of `keyword` as the passes take it: upper-cased,
// from the second column after the keyword to the end, not yet expanded.
std::string KeywordLineValue(std::string_view line, std::string_view keyword);

// The six words of a SEND line (`line` with its "SEND " still in front),
// split by FirstWord; missing words are empty, words after the sixth are
// dropped.
std::array<std::string, 6> SplitSendLine(std::string_view line);

// Whether the SEND folder `dir` is the netmail folder `netmailDir` (none when
// empty) or, with a mailer to raise semaphores for, the semaphore folder,
// under any name or link: its files are the program's own messages or
// semaphores, which would be attached again on every run.
bool IsProgramFolder(const std::string& dir, const std::string& netmailDir);
