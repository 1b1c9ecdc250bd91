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

// The search of phase 1, held through phase 2 so that each number's file is
// opened where the search found it (DosOpenFound).
platform::DosSearch* numberSearch = nullptr;

// Where the search found each number's own "N.MSG" entry, four bytes a
// number; kNoPlace for a number only another name marks ("05.MSG" marks 5),
// which is opened by its DOS path.
constexpr uint32_t kNoPlace = UINT32_MAX;
std::vector<uint32_t> foundPlace;

// Round(done x 100 / total) with halves up.
int32_t Percent(uint32_t done, uint32_t total) {
  double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  return static_cast<int32_t>(std::floor(percent + 0.5));
}

// The percent figure this pass last wrote (-1: none yet): a figure that
// stays the same is not written again.
int32_t shownPercent = -1;

// The number an entry's name reads as (ParseIntLenient of its part before
// the first dot), and whether the name is that number's own "N.MSG", the
// name the number's file is opened by: decimal digits without a leading
// zero. Names of digits alone are read here, others by ParseIntLenient.
int32_t NameNumber(std::string_view name, bool* ownName) {
  const size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  int32_t number = 0;
  // An 8.3 name's stem has at most 8 digits: no overflow.
  const bool digits = !stem.empty() && stem.size() <= 8 &&
                      std::all_of(stem.begin(), stem.end(),
                                  [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    *ownName = false;
    return support::ParseIntLenient(stem);
  }
  for (char c : stem) number = number * 10 + (c - '0');
  *ownName = (stem.size() == 1 || stem[0] != '0') && dot != std::string_view::npos &&
             name.substr(dot) == ".MSG";
  return number;
}

// Phase 1: every "*.MSG" entry counts; its name before the first dot marks
// the number it reads as, when the map has an entry for it.
void CollectNumbers(platform::DosSearch* search) {
  search->namesOnly = true;
  search->holdAfterEnd = true;
  platform::DosDirEntry entry;
  int error = 0;
  bool found = platform::DosFindFirst(support::settings.netmailDir + "*.MSG",
                                      platform::kSearchEveryEntry, search, &entry, &error);
  while (found) {
    ++folderScan.MsgFileCount;
    bool ownName = false;
    const int32_t number = NameNumber(entry.name, &ownName);
    if (number >= 0 && number <= kHighestScannedNumber) {
      folderScan.NumberMap[number] = 1;
      // Only the entry the number's own name finds is the file its open by
      // name reads; "05.MSG" marks 5, whose open by name finds no such entry.
      if (ownName && entry.place < kNoPlace) {
        foundPlace[number] = static_cast<uint32_t>(entry.place);
      }
    }
    found = platform::DosFindNext(search, &entry, &error);
  }
}

// netmailDir + decimal n + ".MSG" for the number being visited, built in
// place from netmailDir's length on (messagePathBase).
std::string messagePath;
size_t messagePathBase = 0;

// Sets messagePath to message `number`'s DOS path (MessageFileName).
void SetMessagePath(uint16_t number) {
  char digits[5];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number = static_cast<uint16_t>(number / 10);
  } while (number != 0);
  messagePath.resize(messagePathBase);
  while (count > 0) messagePath += digits[--count];
  messagePath += ".MSG";
}

// Reports message `number` as a file that cannot be opened or read.
void ReportUnreadable(uint16_t number) {
  support::ShowAndLog('?', support::LanguageString(support::kLangOpenFailed) + " " +
                               support::Quoted(MessageFileName(number)));
}

// Phase 2 for one number: progress, highest number, then the own-message
// test on its file.
void VisitNumber(uint16_t number, const std::string& senderTag, const std::string& programName,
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
  const uint32_t place = foundPlace[number];
  bool opened;
  SetMessagePath(number);
  if (place != kNoPlace) {
    opened = platform::DosOpenFound(*numberSearch, place, messagePath,
                                    support::ReadOnlyOpenMode, &handle, &error);
  } else {
    opened = OpenMessageFile(number, &handle, &error);
  }
  if (!opened) {
    ReportUnreadable(number);
    return;
  }
  platform::DirectWrite(support::kCurrentItemRow, support::CurrentItemColumn(),
                        std::string_view(messagePath).substr(messagePathBase),
                        support::kFieldAttr);

  if (!ReadOwnershipHeader(handle, &error)) {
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
  foundPlace.assign(kHighestScannedNumber + 1, kNoPlace);
  shownPercent = -1;
  messagePath = support::settings.netmailDir;
  messagePathBase = messagePath.size();

  platform::DosSearch search;
  CollectNumbers(&search);
  numberSearch = &search;

  // The fixed texts are revealed once for the whole pass, not per message.
  const std::string senderTag = support::RevealHiddenText(support::SenderTag);
  const std::string programName = support::RevealHiddenText(support::ProgramName);
  const std::string idPattern = ProgramIdLineStart();
  for (uint32_t n = 0; n <= kHighestScannedNumber; ++n) {
    if (folderScan.NumberMap[n] != 0) {
      VisitNumber(static_cast<uint16_t>(n), senderTag, programName, idPattern);
    }
  }
  numberSearch = nullptr;
  std::vector<uint32_t>().swap(foundPlace);
}

size_t PackedTexts::find(std::string_view text) const {
  for (size_t i = 0; i < size(); ++i) {
    if ((*this)[i] == text) return i;
  }
  return size();
}

bool IsPendingAttach(const std::string& path) {
  const PackedTexts& list = folderScan.PendingAttachList;
  if (pendingIndexSize != list.size()) {
    pendingIndex.resize(list.size());
    for (uint32_t i = 0; i < pendingIndex.size(); ++i) pendingIndex[i] = i;
    std::sort(pendingIndex.begin(), pendingIndex.end(),
              [&list](uint32_t a, uint32_t b) { return list[a] < list[b]; });
    pendingIndexSize = list.size();
  }
  const auto at = std::lower_bound(
      pendingIndex.begin(), pendingIndex.end(), std::string_view(path),
      [&list](uint32_t entry, std::string_view wanted) { return list[entry] < wanted; });
  return at != pendingIndex.end() && list[*at] == path;
}

}  // namespace netmail
