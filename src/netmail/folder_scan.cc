// The netmail folder scan: one pass over the folder's "*.MSG" entries sets
// NumberMap, one ascending pass over the map opens each used number once,
// keeps the highest and lists the files the own pending messages attach.
#include "netmail/folder_scan.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/semaphores.h"
#include "netmail/composer.h"
#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "netmail/stored_message.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/multitasker.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace netmail {

FolderScanRecord folderScan;

namespace {

// The lookup index over PendingAttachList: the positions of its entries in
// the order of their texts, and the list size it was built for; rebuilt when
// the list has changed size since. Positions, not copies: a folder of
// thousands of own messages keeps each path once.
std::vector<uint32_t> pendingIndex;
size_t pendingIndexSize = static_cast<size_t>(-1);

// How the scan opens each recorded number, one byte a number: the host name
// its "N.MSG" entry was listed under, when that is the number's name in
// lower or upper case (kListedLower, kListedUpper; none: opened by its DOS
// path), and kListedFile when the listing showed a plain file.
enum : uint8_t { kListedLower = 1, kListedUpper = 2, kListedFile = 4 };
std::vector<uint8_t> listedForm;

// Round(done x 100 / total) with halves up.
int32_t Percent(uint32_t done, uint32_t total) {
  double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  return static_cast<int32_t>(std::floor(percent + 0.5));
}

// The percent figure this pass last wrote (-1: none yet): a figure that
// stays the same is not written again.
int32_t shownPercent = -1;

// Phase 1: every "*.MSG" entry counts; its name before the first dot marks
// the number it reads as, when the map has an entry for it.
void CollectNumbers() {
  platform::DosSearch search;
  search.namesOnly = true;
  platform::DosDirEntry entry;
  int error = 0;
  bool found = platform::DosFindFirst(support::settings.netmailDir + "*.MSG",
                                      platform::kSearchEveryEntry, &search, &entry, &error);
  while (found) {
    ++folderScan.MsgFileCount;
    std::string_view name = entry.name;
    int32_t number = support::ParseIntLenient(name.substr(0, name.find('.')));
    if (number >= 0 && number <= kHighestScannedNumber) {
      folderScan.NumberMap[number] = 1;
      // Only the entry the number's own name finds can be opened by its host
      // name; "05.MSG" marks 5, whose open by name finds no such entry.
      if (name.size() == entry.hostName.size() && name == support::IntToText(number) + ".MSG") {
        uint8_t form = entry.listedFile ? kListedFile : 0;
        // The name is digits and ".MSG": its lower-case form differs only
        // in the extension.
        const size_t digits = name.size() - 4;
        if (entry.hostName == name) {
          form |= kListedUpper;
        } else if (entry.hostName.compare(0, digits, name, 0, digits) == 0 &&
                   entry.hostName.compare(digits, 4, ".msg") == 0) {
          form |= kListedLower;
        }
        listedForm[number] = form;
      }
    }
    found = platform::DosFindNext(&search, &entry, &error);
  }
}

// Reports message `number` as a file that cannot be opened or read.
void ReportUnreadable(uint16_t number) {
  support::ShowAndLog('?', support::LanguageString(support::kLangOpenFailed) + " " +
                               support::Quoted(MessageFileName(number)));
}

// Phase 2 for one number: progress, highest number, then the own-message
// test on its file.
void VisitNumber(uint16_t number, const platform::DosFolder& folder,
                 const std::string& senderTag, const std::string& programName,
                 const std::string& idPattern) {
  ++folderScan.MsgNumbersDone;
  support::UpdateProgressBar(static_cast<int32_t>(folderScan.MsgNumbersDone),
                    static_cast<int32_t>(folderScan.MsgFileCount));
  const int32_t percent = Percent(folderScan.MsgNumbersDone, folderScan.MsgFileCount);
  if (percent != shownPercent) {
    platform::DirectWrite(support::kPercentRow, support::kPercentColumn,
                          support::IntToText(percent), support::kFieldAttr);
    shownPercent = percent;
  }
  if (number > folderScan.HighestMsgNumber) folderScan.HighestMsgNumber = number;

  platform::FileHandle handle = -1;
  int error = 0;
  const uint8_t form = listedForm[number];
  bool opened;
  const std::string numberText = support::IntToText(number);
  if ((form & (kListedLower | kListedUpper)) != 0) {
    const std::string hostName = numberText + ((form & kListedUpper) != 0 ? ".MSG" : ".msg");
    opened = platform::DosOpenListed(folder, hostName, (form & kListedFile) != 0,
                                     MessageFileName(number), support::ReadOnlyOpenMode, &handle,
                                     &error);
  } else {
    opened = OpenMessageFile(number, &handle, &error);
  }
  if (!opened) {
    ReportUnreadable(number);
    return;
  }
  platform::DirectWrite(support::kCurrentItemRow, support::CurrentItemColumn(), numberText + ".MSG",
                        support::kFieldAttr);

  if (!ReadMessageHeader(handle, &error)) {
    if (error == 0) {
      support::ShowAndLog('?', support::LanguageString(support::kLangShortMessage) + " " +
                                   support::Quoted(MessageFileName(number)));
    } else {
      ReportUnreadable(number);
    }
    platform::DosClose(handle, &error);
    return;
  }
  if (OwnMessageHeader(senderTag, programName) && support::FileExists(MsgHeader.subject)) {
    if (!ReadMessageText(handle, &error)) {
      ReportUnreadable(number);
    } else if (findLine(idPattern).found) {
      folderScan.PendingAttachList.push_back(
          support::CutTo(support::UpperCase(MsgHeader.subject), kSubjectSize));
      folderScan.PendingAttachNumbers.push_back(number);
    }
  }
  platform::DosClose(handle, &error);
}

}  // namespace

bool OwnMessageHeader(const std::string& senderTag, const std::string& programName) {
  // Every message the program writes is Local; an inbound message that
  // copies the sender name and the identifier line is not.
  if ((MsgHeader.attribute & kMsgLocal) == 0) return false;
  const std::string& from = MsgHeader.fromUserName;
  return (from.size() >= senderTag.size() &&
          std::string_view(from).substr(from.size() - senderTag.size()) == senderTag) ||
         from == programName;
}

void ResetFolderScan() {
  folderScan = FolderScanRecord{};
  folderScan.NumberMap.assign(kHighestScannedNumber + 1, 0);
  pendingIndex.clear();
  pendingIndexSize = static_cast<size_t>(-1);
}

void ScanNetmailFolder() {
  folderScan.NetmailScanned = true;
  if (mailer::WaitForMailer()) return;
  mailer::RaiseSemaphores();
  SurveyNetmailFolder();
  // What a run killed while writing a message left is not a message; it is
  // removed after the survey, which leaves the folder's listing to go by.
  platform::RemoveStaleTemporaryFiles(support::settings.netmailDir);
}

void SurveyNetmailFolder() {
  folderScan.NetmailScanned = true;
  if (folderScan.NumberMap.size() != kHighestScannedNumber + 1) {
    folderScan.NumberMap.assign(kHighestScannedNumber + 1, 0);
  }
  listedForm.assign(kHighestScannedNumber + 1, 0);
  shownPercent = -1;

  CollectNumbers();
  platform::DosFolder folder;
  platform::DosOpenFolder(support::settings.netmailDir, &folder);

  // The fixed texts are revealed once for the whole pass, not per message.
  const std::string senderTag = support::RevealHiddenText(support::SenderTag);
  const std::string programName = support::RevealHiddenText(support::ProgramName);
  const std::string idPattern = ProgramIdLineStart();
  for (uint32_t n = 0; n <= kHighestScannedNumber; ++n) {
    if (folderScan.NumberMap[n] != 0) {
      VisitNumber(static_cast<uint16_t>(n), folder, senderTag, programName, idPattern);
    }
  }
  platform::DosCloseFolder(&folder);
  std::vector<uint8_t>().swap(listedForm);
}

bool IsPendingAttach(const std::string& path) {
  if (pendingIndexSize != folderScan.PendingAttachList.size()) {
    pendingIndex.resize(folderScan.PendingAttachList.size());
    for (uint32_t i = 0; i < pendingIndex.size(); ++i) pendingIndex[i] = i;
    std::sort(pendingIndex.begin(), pendingIndex.end(), [](uint32_t a, uint32_t b) {
      return folderScan.PendingAttachList[a] < folderScan.PendingAttachList[b];
    });
    pendingIndexSize = folderScan.PendingAttachList.size();
  }
  const auto at = std::lower_bound(pendingIndex.begin(), pendingIndex.end(), path,
                                   [](uint32_t entry, const std::string& wanted) {
                                     return folderScan.PendingAttachList[entry] < wanted;
                                   });
  return at != pendingIndex.end() && folderScan.PendingAttachList[*at] == path;
}

}  // namespace netmail
