// The send job: turns one SEND line's words into values, reports the
// directory and writes one file-attach message for each of its files that
// no own pending message attaches yet.
#include "netmail/send_job.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mailer/semaphores.h"
#include "netmail/composer.h"
#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "netmail/stored_message.h"
#include "netmail/templates.h"
#include "platform/dos_names.h"
#include "platform/files.h"
#include "support/activity_log.h"
#include "support/language.h"
#include "support/link_refusals.h"
#include "support/message_window.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/text.h"
#include "support/unreadable.h"

namespace netmail {

namespace {

// The files ReportUnnamedFiles has reported this run, as reported.
std::set<std::string> reportedUnnamed;

// Shows the directory the job searches; a missing one is logged too. Returns
// false when the way to it cannot be read, which is reported.
bool ReportDirectory(const std::string& directory) {
  int error = 0;
  if (support::DirExists(directory, &error)) {
    support::ShowMessage(support::LanguageString(support::kLangDirectoryFound) + " " +
                         support::Quoted(directory) + " " +
                         support::LanguageString(support::kLangDirectoryFoundTail));
  } else if (error != 0) {
    support::ReportCannotRead(directory, error);
    return false;
  } else {
    std::string text =
        support::LanguageString(support::kLangDirectoryMissing) + " " + support::Quoted(directory);
    support::ShowAndLog('+', text);
  }
  return true;
}

// Whether the file found by the folder search is there now, asked of the
// host afresh. A file removed since is gone, and nothing of it is lost: it
// is passed over without a word; a look-up that fails otherwise is reported.
bool StillThere(const std::string& path) {
  int error = 0;
  if (platform::DosIsOrdinaryFile(path, &error)) return true;
  if (error != 0) support::ReportCannotRead(path, error);
  return false;
}

}  // namespace

bool IsCaseTwin(std::string_view unlistedName) { return platform::IsValid83Name(unlistedName); }

void ReportUnnamedFiles(const std::string& dir) {
  std::vector<std::string> names;
  int error = 0;
  if (!platform::DosUnlistedFiles(dir, &names, &error)) return;
  for (const std::string& name : names) {
    const std::string file = dir + name;
    if (!reportedUnnamed.insert(file).second) continue;
    support::ShowAndLog('?', support::LanguageString(IsCaseTwin(name) ? support::kLangCaseTwin
                                                                      : support::kLangUnnamedFile) +
                                 " " + support::Quoted(file));
  }
}

void ResetSendJobs() { reportedUnnamed.clear(); }

Flavour ParseFlavour(std::string_view word) {
  const std::string upper = support::UpperCase(word);
  Flavour flavour;
  for (const FlavourEntry& entry : kFlavours) {
    if (upper == entry.word) {
      flavour.*entry.flag = true;
      return flavour;
    }
  }
  flavour.*kDefaultFlavour = true;
  return flavour;
}

SendJob ParseSendJob(const std::array<std::string, 6>& words, std::string_view lineText) {
  SendJob job;
  job.words = words;
  job.lineText = lineText;
  job.expandedFolder = support::ExpandPath(words[0]);
  job.folder = support::EnsureBackslash(job.expandedFolder);
  job.flavour = ParseFlavour(words[3]);
  job.origin = support::ParseFidoAddress(words[1]);
  job.destination = support::ParseFidoAddress(words[2]);
  for (const std::string* word : {&words[1], &words[2]}) {
    if (job.garbledAddress.empty() && !support::IsAddressWord(*word)) job.garbledAddress = *word;
  }
  job.templateName = ResolvedTemplateName(words[5]);
  if (words[0].empty()) job.refusals |= kRefusedEmptyFolder;
  if (!job.garbledAddress.empty()) job.refusals |= kRefusedGarbledAddress;
  if (job.expandedFolder.size() > support::kExpandedPathMax) job.refusals |= kRefusedFolderTooLong;
  if (job.templateName.size() > support::kExpandedPathMax && job.templateName[0] != '@') {
    job.refusals |= kRefusedTemplateTooLong;
  }
  return job;
}

std::string SendRefusalText(const SendJob& job, SendRefusal refusal) {
  switch (refusal) {
    case kRefusedLineCut: {
      // The last word as read, where the cut fell.
      std::string rest = job.lineText.substr(std::min<size_t>(job.lineText.size(), 5));
      std::string last;
      for (std::string word = support::FirstWord(rest); !word.empty();
           word = support::FirstWord(rest))
        last = word;
      return support::LanguageString(support::kLangLineTooLong) + " " + support::Quoted(last);
    }
    case kRefusedEmptyFolder:
      return support::LanguageString(support::kLangSendFolderEmpty) + " " +
             support::Quoted(job.lineText);
    case kRefusedGarbledAddress:
      return support::LanguageString(support::kLangAddressGarbled) + " " +
             support::Quoted(job.lineText);
    case kRefusedFolderTooLong:
      return support::LanguageString(support::kLangPathCut) + " " +
             support::Quoted(job.expandedFolder);
    case kRefusedTemplateTooLong:
      return support::LanguageString(support::kLangPathCut) + " " +
             support::Quoted(job.templateName);
    case kRefusedAboveNetmail:
      return support::LanguageString(support::kLangSendBeforeNetmail) + " " +
             support::Quoted(job.words[0]);
    case kRefusedProgramFolder:
      return support::LanguageString(support::kLangSendFolderRefused) + " " +
             support::Quoted(job.folder);
  }
  return {};
}

void ReportSendRefusal(const SendJob& job, SendRefusal refusal) {
  support::ShowAndLog('!', SendRefusalText(job, refusal));
}

void RunSendJob(std::string_view directory, std::string_view origin,
                std::string_view destination, std::string_view flavourWord,
                std::string_view domainSuffix, std::string_view templateArgument) {
  if (mailer::MailerWaitTimedOut) return;
  const std::array<std::string, 6> words = {std::string(directory),   std::string(origin),
                                            std::string(destination), std::string(flavourWord),
                                            std::string(domainSuffix),
                                            std::string(templateArgument)};
  SendJob job = ParseSendJob(words, "");
  for (SendRefusal refusal : {kRefusedTemplateTooLong, kRefusedFolderTooLong}) {
    if ((job.refusals & refusal) != 0) {
      ReportSendRefusal(job, refusal);
      return;
    }
  }
  // The words alone: an address or folder word the line decides about is
  // the caller's to refuse.
  job.refusals = 0;
  RunSendJob(job);
}

namespace {

// RunSendJob's work, within one job's use of the templates.
void SendFiles(const SendJob& job) {
  std::string templateName;
  if (!UsableTemplateArgument(job.templateName, &templateName)) return;
  const std::string& searchDir = job.folder;
  if (!ReportDirectory(searchDir)) return;
  // Nothing is attached from a folder reached through another user's link.
  if (support::RefusedLink('?', searchDir)) return;
  // The search reads the folder afresh; the report of unnamed files then
  // takes the listing it left. A folder that cannot be listed is reported,
  // once a run with pass 2's report of it.
  int error = 0;
  const PackedTexts paths = SendFolderPaths(job.words[0], &error);
  if (error != platform::kDosOk) {
    support::ReportCannotRead(searchDir, error);
    return;
  }
  ReportUnnamedFiles(searchDir);

  std::string path;
  for (std::string_view listed : paths) {
    path.assign(listed);
    // A cut subject names no file and never matches on a later run, so the
    // file would be sent broken every time: it is not attached at all.
    if (path.size() > kSubjectMax) {
      std::string text =
          support::LanguageString(support::kLangPathTooLong) + " " + support::Quoted(path);
      support::ShowAndLog('!', text);
      continue;
    }
    if (IsPendingAttach(path)) continue;
    if (!StillThere(path)) continue;
    // A file that is another user's link is not attached: its name in the
    // message would hand the mailer whatever file the link's owner chose.
    if (support::RefusedFileLink('?', path)) continue;

    // After 65535 the next number is 0, which the composer never uses: it
    // reports that no number is left, and the job ends.
    sentFileThere = path;
    uint16_t used =
        ComposeMessage(static_cast<uint16_t>(folderScan.HighestMsgNumber + 1), job.flavour,
                       job.destination, job.origin, job.words[4], path, templateName);
    sentFileThere.clear();
    // A template that cannot be read keeps the file for a later run; else
    // the composer has reported that no number is left.
    if (used == 0 && templateUnreadable) continue;
    if (used == 0) return;
    folderScan.HighestMsgNumber = used;
  }
}

}  // namespace

void RunSendJob(const SendJob& job) {
  if (mailer::MailerWaitTimedOut) return;
  BeginTemplateJob();
  SendFiles(job);
  EndTemplateJob();
}

PackedTexts SendFolderPaths(std::string_view directory, int* error) {
  *error = platform::kDosOk;
  const std::string searchDir = support::EnsureBackslash(support::ExpandPath(directory));
  // The entry names are joined to the word as written, then expanded, so
  // the path is the one a user of the configuration would write.
  const std::string joinBase = support::EnsureBackslash(directory);
  // A listed name is one 8.3 component, so expanding the folder once and
  // appending each name gives what expanding each joined path would.
  const std::string expandedBase = support::ExpandPath(joinBase);
  const bool appendable = !expandedBase.empty() && expandedBase.back() == '\\';
  PackedTexts paths;
  platform::DosSearch search;
  search.namesOnly = true;
  search.sorted = true;
  platform::DosDirEntry entry;
  int searchError = 0;
  bool found = platform::DosFindFirst(searchDir + "*.*", platform::kSearchOrdinaryFiles, &search,
                                      &entry, &searchError);
  // No file, or no folder (reported by the caller as missing).
  if (!found && searchError != platform::kDosNoMoreFiles &&
      searchError != platform::kDosPathNotFound) {
    *error = searchError;
  }
  std::string path;
  for (; found; found = platform::DosFindNext(&search, &entry, &searchError)) {
    if (appendable) {
      path.reserve(expandedBase.size() + entry.name.size() + 1);
      path = expandedBase;
      // A listed name is in DOS upper case already; only its national
      // letters may differ under the national rule.
      const bool plain = std::all_of(entry.name.begin(), entry.name.end(),
                                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
      path += plain ? entry.name : support::UpperCase(entry.name);
    } else {
      path = support::ExpandPath(joinBase + entry.name);
    }
    if (path.find('.') == std::string::npos) path += '.';
    paths.push_back(path);
  }
  return paths;
}

}  // namespace netmail
