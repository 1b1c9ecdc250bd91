// The configuration file: one reading into records, and its three passes.
#include "run/config.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "mailer/mailers.h"
#include "mailer/semaphores.h"
#include "netmail/folder_scan.h"
#include "netmail/send_job.h"
#include "netmail/templates.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "run/exits.h"
#include "run/run_state.h"
#include "support/activity_log.h"
#include "support/environment_value.h"
#include "support/language.h"
#include "support/link_refusals.h"
#include "support/message_window.h"
#include "support/paths.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"
#include "support/text.h"
#include "support/unreadable.h"

namespace run {

namespace {

// Every keyword and what it does in each pass:
//   keyword     pass 1 (settings)     pass 2 (find work)       pass 3 (send)
//   LOGFILE     opens the log         -                        -
//   (mailers)   selects the mailer    -                        -
//   CREATESEM   semaphores are made   -                        -
//   SEMAPHORE   semaphore folder      -                        -
//   SEND        -                     a folder holding a file  the send job
//   NETMAIL     -                     the folder SEND avoids   the folder, then the scan
//   TIMEZONE    -                     -                        the time zone
// The mailer keywords are spelt in their rows of kMailers, with everything
// else that names a mailer.
constexpr KeywordRow kKeywords[] = {
    {ConfigKeyword::kLogFile, "LOGFILE", ValueKind::kPath, support::kExpandedPathMax, kSettingsPass,
     &support::RunSettings::logFile, &support::RunSettings::logEnabled, support::MailerKind::None},
    {ConfigKeyword::kFrontDoor, mailer::kMailers[0].keyword, ValueKind::kNone, 0, kSettingsPass,
     nullptr, nullptr, mailer::kMailers[0].kind},
    {ConfigKeyword::kInterMail, mailer::kMailers[1].keyword, ValueKind::kNone, 0, kSettingsPass,
     nullptr, nullptr, mailer::kMailers[1].kind},
    {ConfigKeyword::kCreateSem, "CREATESEM", ValueKind::kNone, 0, kSettingsPass, nullptr,
     &support::RunSettings::createSemaphores, support::MailerKind::None},
    {ConfigKeyword::kSemaphore, "SEMAPHORE", ValueKind::kFolder, support::kFolderPathMax,
     kSettingsPass, &support::RunSettings::semaphoreDir, nullptr, support::MailerKind::None},
    {ConfigKeyword::kSend, "SEND ", ValueKind::kWords, support::kExpandedPathMax,
     kFindWorkPass | kSendPass, nullptr, nullptr, support::MailerKind::None},
    {ConfigKeyword::kNetmail, "NETMAIL", ValueKind::kFolder, support::kFolderPathMax,
     kFindWorkPass | kSendPass, &support::RunSettings::netmailDir, nullptr,
     support::MailerKind::None},
    {ConfigKeyword::kTimeZone, "TIMEZONE", ValueKind::kText, support::kTimeZoneMax, kSendPass,
     &support::RunSettings::timeZone, nullptr, support::MailerKind::None},
};

// The refusals each pass tests, in the order it tests them. Pass 2 looks
// at the folder only; pass 3 skips a line above the NETMAIL line before all
// else, and tests the template before the folder's length.
constexpr netmail::SendRefusal kFindWorkRefusals[] = {
    netmail::kRefusedLineCut, netmail::kRefusedEmptyFolder, netmail::kRefusedGarbledAddress,
    netmail::kRefusedFolderTooLong, netmail::kRefusedProgramFolder};
constexpr netmail::SendRefusal kSendRefusals[] = {
    netmail::kRefusedAboveNetmail,  netmail::kRefusedLineCut,
    netmail::kRefusedEmptyFolder,   netmail::kRefusedGarbledAddress,
    netmail::kRefusedProgramFolder, netmail::kRefusedTemplateTooLong,
    netmail::kRefusedFolderTooLong};

// Whether `line` is one that pass `pass` acts on.
bool ActsOn(const ConfigLine& line, ConfigPass pass) {
  return line.keyword != ConfigKeyword::kComment &&
         (KeywordRowOf(line.keyword).passes & pass) != 0;
}

// The value of a line of `row`: for a keyword with a value the whole line
// upper-cased, from the second column after the keyword to the end; for
// SEND the words after "SEND " as they are.
std::string ValueOf(std::string_view line, const KeywordRow& row) {
  if (row.value == ValueKind::kWords) return std::string(line.substr(row.text.size()));
  if (row.value == ValueKind::kNone) return {};
  const size_t start = row.text.size() + 1;
  if (line.size() <= start) return {};
  return support::UpperCase(line.substr(start));
}

// Whether the folder `dir` (with its trailing backslash) holds an ordinary
// file. A folder that cannot be listed holds none: it is not known to be
// empty, and with `report` it is reported (ReportCannotRead); pass 3 says so
// once more only when this pass did not.
bool HoldsOrdinaryFile(const std::string& dir, bool report) {
  platform::DosSearch search;
  platform::DosDirEntry entry;
  int error = 0;
  if (platform::DosFindFirst(dir + "*.*", platform::kSearchOrdinaryFiles, &search, &entry,
                             &error)) {
    return true;
  }
  // No file, or a folder removed since it was found.
  if (report && error != platform::kDosNoMoreFiles && error != platform::kDosPathNotFound) {
    support::ReportCannotRead(dir, error);
  }
  return false;
}

// Returns true iff the SEND line `line` was cut at 255 characters within its
// six words (no seventh word began before the cut): a path among them may
// have lost its end.
bool CutWithinSixWords(const ConfigLine& line) {
  if (!line.cut) return false;
  std::string rest = line.value;
  for (int i = 0; i < 7; ++i) {
    if (support::FirstWord(rest).empty()) return true;
  }
  return false;
}

// The six words of a SEND line's value, split by FirstWord; missing words
// are empty, words after the sixth are dropped.
std::array<std::string, 6> SendWords(const ConfigLine& line) {
  std::string rest = line.value;
  std::array<std::string, 6> words;
  for (std::string& word : words) word = support::FirstWord(rest);
  return words;
}

}  // namespace

std::span<const KeywordRow> KeywordRows() { return kKeywords; }

const KeywordRow& KeywordRowOf(ConfigKeyword keyword) {
  for (const KeywordRow& row : kKeywords) {
    if (row.keyword == keyword) return row;
  }
  return kKeywords[0];  // not reached: every keyword has its row
}

std::string_view KeywordName(ConfigKeyword keyword) {
  std::string_view text = KeywordRowOf(keyword).text;
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsKeywordLine(std::string_view line, std::string_view keyword) {
  return support::StartsWithUpperCased(line, keyword);
}

ConfigKeyword LineKeyword(std::string_view line) {
  for (const KeywordRow& row : kKeywords) {
    if (IsKeywordLine(line, row.text)) return row.keyword;
  }
  return ConfigKeyword::kComment;
}

bool IsProgramFolder(const std::string& dir, const std::string& netmailDir) {
  return (!netmailDir.empty() && platform::SameHostFolder(dir, netmailDir)) ||
         (support::settings.mailerKind != support::MailerKind::None &&
          platform::SameHostFolder(dir, support::settings.semaphoreDir));
}

std::string NetmailFolderOf(const ConfigLine& line) {
  return support::EnsureBackslash(support::ExpandPath(line.value));
}

std::string SemaphoreFolderOf(const ConfigLine& line) {
  return support::ExpandPath(support::EnsureBackslash(line.value));
}

void ReadConfiguration(support::TextFile* file, Configuration* config) {
  *config = Configuration();
  std::string text;
  while (support::ReadTextLine(file, &text)) {
    ConfigLine line;
    line.number = static_cast<uint32_t>(config->lines.size() + 1);
    line.keyword = LineKeyword(text);
    line.cut = file->lineCut;
    if (line.keyword != ConfigKeyword::kComment) {
      line.value = ValueOf(text, KeywordRowOf(line.keyword));
      // A host string ends at a NUL: the folder tests would see a shorter
      // name than the file operations, so every use sees the shorter one.
      const size_t nul = line.value.find('\0');
      if (nul != std::string::npos) {
        line.value.resize(nul);
        line.heldNul = true;
      }
    }
    line.text = std::move(text);
    config->lines.push_back(std::move(line));
    text.clear();
  }
}

void DecideSendLines(Configuration* config) {
  config->sendJobs.clear();
  config->sendLines.clear();
  std::string netmailDir;  // the first NETMAIL line's folder so far, as pass 3 sets it
  bool netmailSeen = false;
  for (size_t i = 0; i < config->lines.size(); ++i) {
    ConfigLine& line = config->lines[i];
    if (line.keyword == ConfigKeyword::kNetmail && !netmailSeen) {
      netmailSeen = true;
      netmailDir = NetmailFolderOf(line);
    }
    if (line.keyword != ConfigKeyword::kSend) continue;
    netmail::SendJob job = netmail::ParseSendJob(SendWords(line), line.text);
    if (CutWithinSixWords(line)) job.refusals |= netmail::kRefusedLineCut;
    if (!netmailSeen) job.refusals |= netmail::kRefusedAboveNetmail;
    if (!job.words[0].empty() && job.expandedFolder.size() <= support::kExpandedPathMax &&
        support::DirExists(job.folder) && IsProgramFolder(job.folder, netmailDir)) {
      job.refusals |= netmail::kRefusedProgramFolder;
    }
    line.sendJob = static_cast<int>(config->sendJobs.size());
    config->sendJobs.push_back(std::move(job));
    config->sendLines.push_back(i);
  }
}

uint16_t PassRefusal(const netmail::SendJob& job, ConfigPass pass) {
  const std::span<const netmail::SendRefusal> order =
      pass == kSendPass ? std::span<const netmail::SendRefusal>(kSendRefusals)
                        : std::span<const netmail::SendRefusal>(kFindWorkRefusals);
  for (netmail::SendRefusal refusal : order) {
    if ((job.refusals & refusal) != 0) return refusal;
  }
  return 0;
}

void ReadSettingsPass(const Configuration& config, PassMode mode) {
  const bool run = mode == PassMode::kRun;
  for (const ConfigLine& line : config.lines) {
    if (!ActsOn(line, kSettingsPass)) continue;
    const KeywordRow& row = KeywordRowOf(line.keyword);
    if (row.mailer != support::MailerKind::None) support::settings.mailerKind = row.mailer;
    if (row.value == ValueKind::kPath) {
      // A path too long to keep is refused, and logging stays as it was:
      // cut, the log would be created under another name.
      const std::string path = support::ExpandPath(line.value);
      if (!run) {
        if (path.size() <= row.limit) support::settings.*row.target = path;
      } else if (!support::RefuseLongPath(path)) {
        support::settings.*row.flag = true;
        support::settings.*row.target = path;
        support::OpenLog(support::settings.logFile);
      }
    } else if (row.value == ValueKind::kFolder) {
      // A folder longer than 40 characters is refused as every path too
      // long is: cut to 40 it would name its parent folder or a name prefix,
      // and the mailer would then neither see nor be kept out by the
      // semaphores.
      const std::string dir = SemaphoreFolderOf(line);
      if (dir.size() <= row.limit) {
        support::settings.*row.target = dir;
      } else if (run) {
        support::ShowAndLog(
            '!', support::LanguageString(support::kLangPathCut) + " " + support::Quoted(dir));
      }
    } else if (row.flag != nullptr) {
      support::settings.*row.flag = true;
    }
  }
}

size_t FindWorkPass(const Configuration& config, PassMode mode) {
  const bool run = mode == PassMode::kRun;
  size_t read = 0;
  for (const ConfigLine& line : config.lines) {
    if (workFound) return read;
    ++read;
    if (line.keyword != ConfigKeyword::kSend || !ActsOn(line, kFindWorkPass)) continue;
    const netmail::SendJob& job = config.sendJobs[static_cast<size_t>(line.sendJob)];
    if (const uint16_t refusal = PassRefusal(job, kFindWorkPass)) {
      if (run) netmail::ReportSendRefusal(job, static_cast<netmail::SendRefusal>(refusal));
      continue;
    }
    int error = 0;
    if (support::DirExists(job.folder, &error)) {
      // A folder reached through another user's link holds no work.
      platform::LinkRefusal linkRefusal;
      if (!platform::DosPathFollowsLinkRule(job.folder, &linkRefusal)) {
        if (run) support::RefusedLink('?', job.folder);
        continue;
      }
      // The search reads the folder; the report then finds it cached.
      const bool holdsFile = HoldsOrdinaryFile(job.folder, run);
      if (run) netmail::ReportUnnamedFiles(job.folder);
      if (holdsFile) workFound = true;
    } else if (!run) {
      continue;
    } else if (error != 0) {
      // A folder on the way that cannot be read says nothing of this one.
      support::ReportCannotRead(job.folder, error);
    } else {
      const std::string text =
          support::LanguageString(support::kLangSendDirMissing) + " " + support::Quoted(job.folder);
      support::LogLine('+', text);
      support::ShowMessage(text);
    }
  }
  return read;
}

void SendPass(const Configuration& config, support::TextFile* file) {
  bool netmailSeen = false;  // a NETMAIL line has set and checked the folder
  for (const ConfigLine& line : config.lines) {
    if (!ActsOn(line, kSendPass)) continue;
    const KeywordRow& row = KeywordRowOf(line.keyword);
    if (line.keyword == ConfigKeyword::kNetmail) {
      if (netmailSeen) {
        support::ShowAndLog('!', support::LanguageString(support::kLangSecondNetmail) + " " +
                                     support::Quoted(NetmailFolderOf(line)));
        continue;
      }
      netmailSeen = true;
      // A folder longer than 40 characters counts as missing: cut to 40 it
      // would name the parent folder or a name prefix, and the messages
      // would land there.
      support::settings.*row.target = NetmailFolderOf(line);
      if (support::settings.netmailDir.size() > row.limit ||
          !support::DirExists(support::settings.netmailDir)) {
        ExitNetmailFolderMissing(file);
      }
      // Messages written through another user's link would land where
      // that user chose, in any folder of root's.
      platform::LinkRefusal linkRefusal;
      if (!platform::DosPathFollowsLinkRule(support::settings.netmailDir, &linkRefusal)) {
        ExitNetmailFolderRefused(file);
      }
      if (workFound) {
        support::ShowAndLog('+', support::LanguageString(support::kLangScanAnnounced));
        netmail::ScanNetmailFolder();
      } else {
        support::ShowAndLog('!', support::LanguageString(support::kLangNoWork));
        support::UpdateProgressBar(1, 1);
        platform::DirectWrite(support::kPercentRow, support::kPercentColumn, "0",
                              support::kFieldAttr);
      }
    } else if (row.value == ValueKind::kText) {
      support::settings.*row.target = support::CutTo(line.value, row.limit);
    } else if (line.keyword == ConfigKeyword::kSend && workFound) {
      const netmail::SendJob& job = config.sendJobs[static_cast<size_t>(line.sendJob)];
      const uint16_t refusal = PassRefusal(job, kSendPass);
      if (refusal == 0) {
        netmail::RunSendJob(job);
        continue;
      }
      // The lengths are the job's to test, and a job that waited in vain
      // for the mailer shows nothing; it reports a missing template before
      // it tests the folder.
      const bool jobsRefusal =
          refusal == netmail::kRefusedTemplateTooLong || refusal == netmail::kRefusedFolderTooLong;
      if (jobsRefusal && mailer::MailerWaitTimedOut) continue;
      std::string usable;
      if (refusal == netmail::kRefusedFolderTooLong &&
          !netmail::UsableTemplateArgument(job.templateName, &usable)) {
        continue;  // its folder cannot be read, which is reported
      }
      netmail::ReportSendRefusal(job, static_cast<netmail::SendRefusal>(refusal));
    }
  }
}

support::MailerKind MailerFromEnvironment() {
  support::MailerKind kind = support::MailerKind::None;
  for (const mailer::MailerEntry& mailer : mailer::kMailers) {
    for (std::string_view variable : mailer.variables) {
      if (!support::EnvValue(variable).empty()) kind = mailer.kind;
    }
  }
  return kind;
}

}  // namespace run
