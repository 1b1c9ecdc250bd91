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
    {ConfigKeyword::kLogFile, "LOGFILE", ValueKind::kPath, kExpandedPathMax, kSettingsPass,
     &RunSettings::logFile, &RunSettings::logEnabled, MailerKind::None},
    {ConfigKeyword::kFrontDoor, kMailers[0].keyword, ValueKind::kNone, 0, kSettingsPass, nullptr,
     nullptr, kMailers[0].kind},
    {ConfigKeyword::kInterMail, kMailers[1].keyword, ValueKind::kNone, 0, kSettingsPass, nullptr,
     nullptr, kMailers[1].kind},
    {ConfigKeyword::kCreateSem, "CREATESEM", ValueKind::kNone, 0, kSettingsPass, nullptr,
     &RunSettings::createSemaphores, MailerKind::None},
    {ConfigKeyword::kSemaphore, "SEMAPHORE", ValueKind::kFolder, kFolderPathMax, kSettingsPass,
     &RunSettings::semaphoreDir, nullptr, MailerKind::None},
    {ConfigKeyword::kSend, "SEND ", ValueKind::kWords, kExpandedPathMax,
     kFindWorkPass | kSendPass, nullptr, nullptr, MailerKind::None},
    {ConfigKeyword::kNetmail, "NETMAIL", ValueKind::kFolder, kFolderPathMax,
     kFindWorkPass | kSendPass, &RunSettings::netmailDir, nullptr, MailerKind::None},
    {ConfigKeyword::kTimeZone, "TIMEZONE", ValueKind::kText, kTimeZoneMax, kSendPass,
     &RunSettings::timeZone, nullptr, MailerKind::None},
};

// The refusals each pass tests, in the order it tests them. Pass 2 looks
// at the folder only; pass 3 skips a line above the NETMAIL line before all
// else, and tests the template before the folder's length.
constexpr SendRefusal kFindWorkRefusals[] = {kRefusedLineCut, kRefusedEmptyFolder,
                                             kRefusedGarbledAddress, kRefusedFolderTooLong,
                                             kRefusedProgramFolder};
constexpr SendRefusal kSendRefusals[] = {kRefusedAboveNetmail,   kRefusedLineCut,
                                         kRefusedEmptyFolder,    kRefusedGarbledAddress,
                                         kRefusedProgramFolder,  kRefusedTemplateTooLong,
                                         kRefusedFolderTooLong};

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
  return UpperCase(line.substr(start));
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
    ReportCannotRead(dir, error);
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
    if (FirstWord(rest).empty()) return true;
  }
  return false;
}

// The six words of a SEND line's value, split by FirstWord; missing words
// are empty, words after the sixth are dropped.
std::array<std::string, 6> SendWords(const ConfigLine& line) {
  std::string rest = line.value;
  std::array<std::string, 6> words;
  for (std::string& word : words) word = FirstWord(rest);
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
  return StartsWithUpperCased(line, keyword);
}

ConfigKeyword LineKeyword(std::string_view line) {
  for (const KeywordRow& row : kKeywords) {
    if (IsKeywordLine(line, row.text)) return row.keyword;
  }
  return ConfigKeyword::kComment;
}

bool IsProgramFolder(const std::string& dir, const std::string& netmailDir) {
  return (!netmailDir.empty() && platform::SameHostFolder(dir, netmailDir)) ||
         (settings.mailerKind != MailerKind::None &&
          platform::SameHostFolder(dir, settings.semaphoreDir));
}

std::string NetmailFolderOf(const ConfigLine& line) {
  return EnsureBackslash(ExpandPath(line.value));
}

std::string SemaphoreFolderOf(const ConfigLine& line) {
  return ExpandPath(EnsureBackslash(line.value));
}

void ReadConfiguration(TextFile* file, Configuration* config) {
  *config = Configuration();
  std::string text;
  while (ReadTextLine(file, &text)) {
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
    SendJob job = ParseSendJob(SendWords(line), line.text);
    if (CutWithinSixWords(line)) job.refusals |= kRefusedLineCut;
    if (!netmailSeen) job.refusals |= kRefusedAboveNetmail;
    if (!job.words[0].empty() && job.expandedFolder.size() <= kExpandedPathMax &&
        DirExists(job.folder) && IsProgramFolder(job.folder, netmailDir)) {
      job.refusals |= kRefusedProgramFolder;
    }
    line.sendJob = static_cast<int>(config->sendJobs.size());
    config->sendJobs.push_back(std::move(job));
    config->sendLines.push_back(i);
  }
}

uint16_t PassRefusal(const SendJob& job, ConfigPass pass) {
  const std::span<const SendRefusal> order =
      pass == kSendPass ? std::span<const SendRefusal>(kSendRefusals)
                        : std::span<const SendRefusal>(kFindWorkRefusals);
  for (SendRefusal refusal : order) {
    if ((job.refusals & refusal) != 0) return refusal;
  }
  return 0;
}

void ReadSettingsPass(const Configuration& config, PassMode mode) {
  const bool run = mode == PassMode::kRun;
  for (const ConfigLine& line : config.lines) {
    if (!ActsOn(line, kSettingsPass)) continue;
    const KeywordRow& row = KeywordRowOf(line.keyword);
    if (row.mailer != MailerKind::None) settings.mailerKind = row.mailer;
    if (row.value == ValueKind::kPath) {
      // A path too long to keep is refused, and logging stays as it was:
      // cut, the log would be created under another name.
      const std::string path = ExpandPath(line.value);
      if (!run) {
        if (path.size() <= row.limit) settings.*row.target = path;
      } else if (!RefuseLongPath(path)) {
        settings.*row.flag = true;
        settings.*row.target = path;
        OpenLog(settings.logFile);
      }
    } else if (row.value == ValueKind::kFolder) {
      // A folder longer than 40 characters is refused as every path too
      // long is: cut to 40 it would name its parent folder or a name prefix,
      // and the mailer would then neither see nor be kept out by the
      // semaphores.
      const std::string dir = SemaphoreFolderOf(line);
      if (dir.size() <= row.limit) {
        settings.*row.target = dir;
      } else if (run) {
        ShowAndLog('!', LanguageString(kLangPathCut) + " " + Quoted(dir));
      }
    } else if (row.flag != nullptr) {
      settings.*row.flag = true;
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
    const SendJob& job = config.sendJobs[static_cast<size_t>(line.sendJob)];
    if (const uint16_t refusal = PassRefusal(job, kFindWorkPass)) {
      if (run) ReportSendRefusal(job, static_cast<SendRefusal>(refusal));
      continue;
    }
    int error = 0;
    if (DirExists(job.folder, &error)) {
      // A folder reached through another user's link holds no work.
      platform::LinkRefusal linkRefusal;
      if (!platform::DosPathFollowsLinkRule(job.folder, &linkRefusal)) {
        if (run) RefusedLink('?', job.folder);
        continue;
      }
      // The search reads the folder; the report then finds it cached.
      const bool holdsFile = HoldsOrdinaryFile(job.folder, run);
      if (run) ReportUnnamedFiles(job.folder);
      if (holdsFile) workFound = true;
    } else if (!run) {
      continue;
    } else if (error != 0) {
      // A folder on the way that cannot be read says nothing of this one.
      ReportCannotRead(job.folder, error);
    } else {
      const std::string text = LanguageString(kLangSendDirMissing) + " " + Quoted(job.folder);
      LogLine('+', text);
      ShowMessage(text);
    }
  }
  return read;
}

void SendPass(const Configuration& config, TextFile* file) {
  bool netmailSeen = false;  // a NETMAIL line has set and checked the folder
  for (const ConfigLine& line : config.lines) {
    if (!ActsOn(line, kSendPass)) continue;
    const KeywordRow& row = KeywordRowOf(line.keyword);
    if (line.keyword == ConfigKeyword::kNetmail) {
      if (netmailSeen) {
        ShowAndLog('!', LanguageString(kLangSecondNetmail) + " " + Quoted(NetmailFolderOf(line)));
        continue;
      }
      netmailSeen = true;
      // A folder longer than 40 characters counts as missing: cut to 40 it
      // would name the parent folder or a name prefix, and the messages
      // would land there.
      settings.*row.target = NetmailFolderOf(line);
      if (settings.netmailDir.size() > row.limit || !DirExists(settings.netmailDir)) {
        ExitNetmailFolderMissing(file);
      }
      // Messages written through another user's link would land where
      // that user chose, in any folder of root's.
      platform::LinkRefusal linkRefusal;
      if (!platform::DosPathFollowsLinkRule(settings.netmailDir, &linkRefusal)) {
        ExitNetmailFolderRefused(file);
      }
      if (workFound) {
        ShowAndLog('+', LanguageString(kLangScanAnnounced));
        ScanNetmailFolder();
      } else {
        ShowAndLog('!', LanguageString(kLangNoWork));
        UpdateProgressBar(1, 1);
        platform::DirectWrite(kPercentRow, kPercentColumn, "0", kFieldAttr);
      }
    } else if (row.value == ValueKind::kText) {
      settings.*row.target = CutTo(line.value, row.limit);
    } else if (line.keyword == ConfigKeyword::kSend && workFound) {
      const SendJob& job = config.sendJobs[static_cast<size_t>(line.sendJob)];
      const uint16_t refusal = PassRefusal(job, kSendPass);
      if (refusal == 0) {
        RunSendJob(job);
        continue;
      }
      // The lengths are the job's to test, and a job that waited in vain
      // for the mailer shows nothing; it reports a missing template before
      // it tests the folder.
      const bool jobsRefusal =
          refusal == kRefusedTemplateTooLong || refusal == kRefusedFolderTooLong;
      if (jobsRefusal && MailerWaitTimedOut) continue;
      std::string usable;
      if (refusal == kRefusedFolderTooLong && !UsableTemplateArgument(job.templateName, &usable)) {
        continue;  // its folder cannot be read, which is reported
      }
      ReportSendRefusal(job, static_cast<SendRefusal>(refusal));
    }
  }
}

MailerKind MailerFromEnvironment() {
  MailerKind kind = MailerKind::None;
  for (const MailerEntry& mailer : kMailers) {
    for (std::string_view variable : mailer.variables) {
      if (!EnvValue(variable).empty()) kind = mailer.kind;
    }
  }
  return kind;
}
