// The configuration file's three passes.
#include "run/config.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "mailer/mailers.h"
#include "netmail/folder_scan.h"
#include "netmail/send_job.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/paths.h"
#include "support/string_numbers.h"
#include "support/text.h"
#include "support/unreadable.h"

namespace {

enum class Keyword { kLogFile, kMailer, kCreateSem, kSemaphore, kSend, kNetmail, kTimeZone };

// The passes, as bits of KeywordEntry::passes.
enum Pass : uint8_t { kSettingsPass = 1, kFindWorkPass = 2, kSendPass = 4 };

struct KeywordEntry {
  Keyword keyword;
  std::string_view text;  // compared with as many leading characters of the line
  uint8_t passes;         // the passes that act on its lines; the others pass them over
};

// Every keyword and what it does in each pass:
//   keyword     pass 1 (settings)     pass 2 (find work)       pass 3 (send)
//   LOGFILE     opens the log         -                        -
//   (mailers)   selects the mailer    -                        -
//   CREATESEM   semaphores are made   -                        -
//   SEMAPHORE   semaphore folder      -                        -
//   SEND        -                     a folder holding a file  the send job
//   NETMAIL     -                     the folder SEND avoids   the folder, then the scan
//   TIMEZONE    -                     -                        the time zone
// The mailer keywords are the rows of kMailers. No keyword is a prefix of
// another: a line would then be both.
constexpr KeywordEntry kKeywords[] = {
    {Keyword::kLogFile, "LOGFILE", kSettingsPass},
    {Keyword::kCreateSem, "CREATESEM", kSettingsPass},
    {Keyword::kSemaphore, "SEMAPHORE", kSettingsPass},
    {Keyword::kSend, "SEND ", kFindWorkPass | kSendPass},
    {Keyword::kNetmail, "NETMAIL", kFindWorkPass | kSendPass},
    {Keyword::kTimeZone, "TIMEZONE", kSendPass},
};

const KeywordEntry& EntryOf(Keyword keyword) {
  for (const KeywordEntry& entry : kKeywords) {
    if (entry.keyword == keyword) return entry;
  }
  return kKeywords[0];  // not reached: every keyword has its row
}

std::string_view KeywordText(Keyword keyword) { return EntryOf(keyword).text; }

// Whether `line` is a line of `keyword` that pass `pass` acts on.
bool Is(std::string_view line, Keyword keyword, Pass pass) {
  const KeywordEntry& entry = EntryOf(keyword);
  return (entry.passes & pass) != 0 && IsKeywordLine(line, entry.text);
}

// The value of a LOGFILE, SEMAPHORE, NETMAIL or TIMEZONE line: the whole line
// upper-cased, from the second column after the keyword to the end.
std::string ValueAfter(std::string_view line, std::string_view keyword) {
  const size_t start = keyword.size() + 1;
  const std::string upper = UpperCase(line);
  if (upper.size() <= start) return {};
  return upper.substr(start);
}

std::string KeywordValue(std::string_view line, Keyword keyword) {
  return ValueAfter(line, KeywordText(keyword));
}

// Whether the folder `dir` (with its trailing backslash) holds an ordinary
// file. A folder that cannot be listed is reported (ReportCannotRead) and
// holds none: it is not known to be empty, and pass 3 says so once more
// only when this pass did not.
bool HoldsOrdinaryFile(const std::string& dir) {
  platform::DosSearch search;
  platform::DosDirEntry entry;
  int error = 0;
  if (platform::DosFindFirst(dir + "*.*", platform::kSearchOrdinaryFiles, &search, &entry,
                             &error)) {
    return true;
  }
  // No file, or a folder removed since it was found.
  if (error != platform::kDosNoMoreFiles && error != platform::kDosPathNotFound) {
    ReportCannotRead(dir, error);
  }
  return false;
}

// Returns true iff the SEND line just read from `file` was cut at 255
// characters within its six words (no seventh word began before the cut),
// after refusing it ("!", language string 46) with its last word as read:
// a path among them may have lost its end.
bool RefuseCutSendLine(const TextFile& file, std::string_view line) {
  if (!file.lineCut) return false;
  std::string rest(line.substr(std::min(line.size(), KeywordText(Keyword::kSend).size())));
  std::string last;
  for (int i = 0; i < 7; ++i) {
    const std::string word = FirstWord(rest);
    if (word.empty()) break;
    if (i == 6) return false;
    last = word;
  }
  ShowAndLog('!', LanguageString(kLangPathCut) + " " + Quoted(last));
  return true;
}

// The netmail folder as a NETMAIL line names it, not yet cut.
std::string NetmailFolderOf(std::string_view line) {
  return EnsureBackslash(ExpandPath(KeywordValue(line, Keyword::kNetmail)));
}

// Reports the SEND folder `dir` with "!" when it is the netmail or semaphore
// folder (IsProgramFolder); returns whether it is.
bool RefusedSendFolder(const std::string& dir, const std::string& netmailDir) {
  const bool refused = IsProgramFolder(dir, netmailDir);
  if (refused) ShowAndLog('!', LanguageString(kLangSendFolderRefused) + " " + Quoted(dir));
  return refused;
}

}  // namespace

bool IsKeywordLine(std::string_view line, std::string_view keyword) {
  return StartsWithUpperCased(line, keyword);
}

bool IsProgramFolder(const std::string& dir, const std::string& netmailDir) {
  return (!netmailDir.empty() && platform::SameHostFolder(dir, netmailDir)) ||
         (settings.mailerKind != MailerKind::None &&
          platform::SameHostFolder(dir, settings.semaphoreDir));
}

std::vector<std::string_view> ConfigurationKeywords() {
  std::vector<std::string_view> keywords;
  for (const KeywordEntry& entry : kKeywords) keywords.push_back(entry.text);
  for (const MailerEntry& mailer : kMailers) keywords.push_back(mailer.keyword);
  return keywords;
}

std::array<std::string, 6> SplitSendLine(std::string_view line) {
  std::string rest(line.substr(std::min(line.size(), KeywordText(Keyword::kSend).size())));
  std::array<std::string, 6> words;
  for (std::string& word : words) word = FirstWord(rest);
  return words;
}

void ReadSettingsPass(TextFile* file) {
  std::string line;
  while (ReadTextLine(file, &line)) {
    if (Is(line, Keyword::kLogFile, kSettingsPass)) {
      // A path too long to keep is refused, and logging stays as it was:
      // cut, the log would be created under another name.
      const std::string path = ExpandPath(KeywordValue(line, Keyword::kLogFile));
      if (!RefuseLongPath(path)) {
        settings.logEnabled = true;
        settings.logFile = path;
        OpenLog(settings.logFile);
      }
    }
    for (const MailerEntry& mailer : kMailers) {
      if (IsKeywordLine(line, mailer.keyword)) settings.mailerKind = mailer.kind;
    }
    if (Is(line, Keyword::kCreateSem, kSettingsPass)) settings.createSemaphores = true;
    if (Is(line, Keyword::kSemaphore, kSettingsPass)) {
      // A folder longer than 40 characters is refused and reported: cut to
      // 40 it would name its parent folder or a name prefix, and the mailer
      // would then neither see nor be kept out by the semaphores.
      const std::string dir = ExpandPath(EnsureBackslash(KeywordValue(line, Keyword::kSemaphore)));
      if (dir.size() <= kFolderPathMax) {
        settings.semaphoreDir = dir;
      } else {
        ShowAndLog('!', LanguageString(kLangSemaphoreFailure) + " " + Quoted(dir));
      }
    }
  }
}

void FindWorkPass(TextFile* file) {
  std::string netmailDir;  // the first NETMAIL line's folder so far, as pass 3 sets it
  std::string line;
  while (!workFound && ReadTextLine(file, &line)) {
    if (netmailDir.empty() && Is(line, Keyword::kNetmail, kFindWorkPass)) {
      netmailDir = NetmailFolderOf(line);
    }
    if (!Is(line, Keyword::kSend, kFindWorkPass) || RefuseCutSendLine(*file, line)) continue;
    const std::string expanded = ExpandPath(SplitSendLine(line)[0]);
    if (RefuseLongPath(expanded)) continue;
    const std::string dir = EnsureBackslash(expanded);
    int error = 0;
    if (DirExists(dir, &error)) {
      if (!RefusedSendFolder(dir, netmailDir)) {
        // The search reads the folder; the report then finds it cached.
        const bool holdsFile = HoldsOrdinaryFile(dir);
        ReportUnnamedFiles(dir);
        if (holdsFile) workFound = true;
      }
    } else if (error != 0) {
      // A folder on the way that cannot be read says nothing of this one.
      ReportCannotRead(dir, error);
    } else {
      const std::string text = LanguageString(kLangSendDirMissing) + " " + Quoted(dir);
      LogLine('+', text);
      ShowMessage(text);
    }
  }
}

void SendPass(TextFile* file) {
  bool netmailSeen = false;  // a NETMAIL line has set and checked the folder
  std::string line;
  while (ReadTextLine(file, &line)) {
    if (Is(line, Keyword::kNetmail, kSendPass)) {
      if (netmailSeen) {
        ShowAndLog('!', LanguageString(kLangSecondNetmail) + " " + Quoted(NetmailFolderOf(line)));
      } else {
        netmailSeen = true;
        // A folder longer than 40 characters counts as missing: cut to 40 it
        // would name the parent folder or a name prefix, and the messages
        // would land there.
        settings.netmailDir = NetmailFolderOf(line);
        if (settings.netmailDir.size() > kFolderPathMax || !DirExists(settings.netmailDir)) {
          ExitNetmailFolderMissing(file);
        }
        if (workFound) {
          ShowAndLog('+', LanguageString(kLangScanAnnounced));
          ScanNetmailFolder();
        } else {
          ShowAndLog('!', LanguageString(kLangNoWork));
          UpdateProgressBar(1, 1);
          platform::DirectWrite(kPercentRow, kPercentColumn, "0", kFieldAttr);
        }
      }
    }
    if (Is(line, Keyword::kTimeZone, kSendPass)) {
      settings.timeZone = CutTo(KeywordValue(line, Keyword::kTimeZone), kTimeZoneMax);
    }
    if (workFound && Is(line, Keyword::kSend, kSendPass)) {
      const std::array<std::string, 6> words = SplitSendLine(line);
      if (!netmailSeen) {
        ShowAndLog('!', LanguageString(kLangSendBeforeNetmail) + " " + Quoted(words[0]));
        continue;
      }
      if (RefuseCutSendLine(*file, line)) continue;
      if (RefusedSendFolder(EnsureBackslash(ExpandPath(words[0])), settings.netmailDir)) continue;
      RunSendJob(words[0], words[1], words[2], words[3], words[4], words[5]);
    }
  }
}

std::string_view LineKeyword(std::string_view line) {
  for (std::string_view keyword : ConfigurationKeywords()) {
    if (IsKeywordLine(line, keyword)) return keyword;
  }
  return {};
}

std::string KeywordLineValue(std::string_view line, std::string_view keyword) {
  return ValueAfter(line, keyword);
}
