// The configuration file, read once into records, and the three passes that
// act on them.
//
// A line is a keyword's line when its first characters, upper-cased, equal
// the keyword (exactly as many characters as the keyword has; leading blanks
// prevent a match, anything may follow). Values start two columns after the
// keyword and run to the end of the line, untrimmed. Every other line is
// ignored. The run and `--check` take every decision from the same records:
// the keyword table below says what each line is for, and a SEND line's
// record (SendJob) says what its job is and why it is skipped, if it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/send_job.h"
#include "support/run_settings.h"
#include "support/text_file.h"

namespace run {

enum class ConfigKeyword : uint8_t {
  kComment,  // no keyword: the line is ignored
  kLogFile,
  kFrontDoor,
  kInterMail,
  kCreateSem,
  kSemaphore,
  kSend,
  kNetmail,
  kTimeZone,
};

// The passes, as bits of KeywordRow::passes.
enum ConfigPass : uint8_t { kSettingsPass = 1, kFindWorkPass = 2, kSendPass = 4 };

// What a keyword's value becomes.
enum class ValueKind : uint8_t {
  kNone,    // the keyword alone does its work
  kPath,    // a path, expanded to a full path
  kFolder,  // a folder, expanded with its backslash
  kText,    // a text, cut to the limit
  kWords,   // the SEND line's six words
};

// One keyword: its text, what its value is and where it goes, the most its
// value may hold, and the passes that act on its lines.
struct KeywordRow {
  ConfigKeyword keyword;
  std::string_view text;  // compared with as many leading characters of the line
  ValueKind value;
  size_t limit;           // characters of the value as used; 0 when it has none
  uint8_t passes;         // ConfigPass bits
  std::string support::RunSettings::*target;  // the setting a value fills; nullptr for none
  bool support::RunSettings::*flag;           // the setting the keyword sets true; nullptr for none
  support::MailerKind mailer;                 // the mailer a mailer keyword selects; None otherwise
};

// Every keyword, in the order pass 1 tests them. No keyword is a prefix of
// another: a line would then be both.
std::span<const KeywordRow> KeywordRows();

// The row of `keyword`. REQUIRES: keyword != kComment.
const KeywordRow& KeywordRowOf(ConfigKeyword keyword);

// The keyword as a person writes it: its text without the blank "SEND " is
// compared with.
std::string_view KeywordName(ConfigKeyword keyword);

// Returns true iff `line` is a line of `keyword`.
bool IsKeywordLine(std::string_view line, std::string_view keyword);

// The keyword whose line `line` is; kComment for every other line.
ConfigKeyword LineKeyword(std::string_view line);

// One line of the configuration file as read.
struct ConfigLine {
  uint32_t number = 0;  // from 1
  ConfigKeyword keyword = ConfigKeyword::kComment;
  std::string text;     // at most 255 characters, as read (a NUL byte kept)
  // The value as the passes take it, cut before a NUL byte: for a keyword
  // with a value the line upper-cased from the second column after the
  // keyword, not yet expanded; for SEND the line after "SEND " as it is.
  std::string value;
  bool cut = false;     // the line was longer than 255 characters and lost its rest
  bool heldNul = false; // the value was cut before a NUL byte
  int sendJob = -1;     // SEND: its record in Configuration::sendJobs
};

// The configuration file as every pass and the check see it.
struct Configuration {
  std::vector<ConfigLine> lines;
  std::vector<netmail::SendJob> sendJobs;  // one per SEND line, in file order (DecideSendLines)
  std::vector<size_t> sendLines;  // the index in `lines` of each of them
};

// Reads every line of `file` into `*config` (lines only; the SEND records
// come with DecideSendLines). A read failure is a fatal stop.
void ReadConfiguration(support::TextFile* file, Configuration* config);

// How a pass acts: a run's does its work and reports; a dry one (`--check`)
// takes the same decisions into the run state and leaves out every act
// beyond them: it opens no log, shows and logs nothing.
enum class PassMode : uint8_t { kRun, kDryRun };

// Pass 1: RunSettings (log, mailer, semaphores). Each LOGFILE line sets
// logEnabled and hands the expanded path to OpenLog; one whose path is too
// long to keep is refused instead (RefuseLongPath). A SEMAPHORE folder over
// 40 characters is refused ("!"). Dry: logFile is set, logEnabled is not.
void ReadSettingsPass(const Configuration& config, PassMode mode = PassMode::kRun);

// Parses every SEND line into its record with all its refusals: those its
// words decide (ParseSendJob), a cut within its six words, no NETMAIL line
// above it, and a folder that is the netmail folder of the first NETMAIL
// line above it or, with a mailer, the semaphore folder (IsProgramFolder).
// REQUIRES: pass 1 has run (the mailer and the semaphore folder are known).
void DecideSendLines(Configuration* config);

// The refusal that pass `pass` (kFindWorkPass or kSendPass) reports for
// `job` and skips it for: the first of the job's refusals in that pass's
// order; 0 when the pass does its work. Pass 2 does not test the NETMAIL
// line nor the template; pass 3 tests the template before the folder's
// length.
uint16_t PassRefusal(const netmail::SendJob& job, ConfigPass pass);

// Pass 2: workFound, true when a SEND directory holds an ordinary file.
// A missing SEND directory met before that is reported ("+"); a refused
// line is reported (PassRefusal) and counts for nothing. Returns how many
// lines the pass went through: all of them, or up to the one with work.
// REQUIRES: DecideSendLines has run.
size_t FindWorkPass(const Configuration& config, PassMode mode = PassMode::kRun);

// Pass 3: netmail folder and scan, time zone, send jobs, line by line. May
// end the run by exit path C, closing `file`. With work, a refused SEND line
// is reported and skipped (PassRefusal); a second NETMAIL line is ignored
// and reported ("!"), since the folder scan runs once per run.
// REQUIRES: DecideSendLines has run.
void SendPass(const Configuration& config, support::TextFile* file);

// The netmail folder a NETMAIL line's value names, not yet cut.
std::string NetmailFolderOf(const ConfigLine& line);

// The semaphore folder a SEMAPHORE line's value names, not yet cut.
std::string SemaphoreFolderOf(const ConfigLine& line);

// Whether the SEND folder `dir` is the netmail folder `netmailDir` (none when
// empty) or, with a mailer to raise semaphores for, the semaphore folder,
// under any name or link: its files are the program's own messages or
// semaphores, which would be attached again on every run.
bool IsProgramFolder(const std::string& dir, const std::string& netmailDir);

// The mailer chosen from the environment: FD, FDOPT (FrontDoor), then IM,
// IMOPT (InterMail), each non-empty value overriding the one before; None
// when no variable holds a value.
support::MailerKind MailerFromEnvironment();

}  // namespace run
