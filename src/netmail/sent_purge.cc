// The purge of sent messages: one survey of the netmail folder's own
// messages, then, for each sent one of a SEND line, the decision on its file
// and its message, and the deletes it allows.
#include "netmail/sent_purge.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netmail/composer.h"
#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "netmail/stored_message.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace netmail {

namespace {

// One own message as the survey read it.
struct OwnMessage {
  uint16_t number = 0;
  std::string subject;
  uint16_t attribute = 0;
  support::FidoAddress destination;
  bool killFile = false;    // its FLAGS line carries KFS
  int64_t markedNs = 0;     // the message file's modification time: when it was marked sent
};

// An entry by device and inode.
using EntryId = std::pair<uint64_t, uint64_t>;

// What the own messages without the Sent bit attach: their subjects in
// upper case, and the entries those subjects name where they exist.
struct UnsentAttaches {
  std::set<std::string> subjects;
  std::set<EntryId> entries;
};

// Whether the FLAGS kludge line of MessageText holds the word `flag`.
bool FlagsCarry(std::string_view flag) {
  const std::string pattern = "\x01" + support::RevealedFixedText(support::FlagsKeyword);
  const FoundLine line = findLine(pattern);
  if (!line.found) return false;
  std::string_view words(reinterpret_cast<const char*>(MessageText.bytes) + line.start - 1 +
                             pattern.size(),
                         line.span - pattern.size());
  while (!words.empty()) {
    const size_t start = words.find_first_not_of(" \r\n");
    if (start == std::string_view::npos) break;
    words.remove_prefix(start);
    const size_t end = words.find_first_of(" \r\n");
    if (words.substr(0, end) == flag) return true;
    if (end == std::string_view::npos) break;
    words.remove_prefix(end);
  }
  return false;
}

// Reads message `number` and adds it to `own` when it is one of the
// program's own. A message that cannot be read is reported when `report`.
void SurveyMessage(uint16_t number, bool report, const std::string& senderTag,
                   const std::string& programName, const std::string& idPattern,
                   std::vector<OwnMessage>* own) {
  platform::FileHandle handle = -1;
  int error = 0;
  if (!OpenMessageFile(number, &handle, &error)) {
    if (report)
      support::ShowAndLog('?', support::LanguageString(support::kLangOpenFailed) + " " +
                                   support::Quoted(MessageFileName(number)));
    return;
  }
  platform::HostEntryStat file;
  const bool read = ReadMessageHeader(handle, &error) && ReadMessageText(handle, &error) &&
                    platform::DosHandleStat(handle, &file, &error);
  platform::DosClose(handle, &error);
  if (!read) {
    if (report)
      support::ShowAndLog('?', support::LanguageString(support::kLangOpenFailed) + " " +
                                   support::Quoted(MessageFileName(number)));
    return;
  }
  if (!OwnMessageHeader(senderTag, programName) || !findLine(idPattern).found) return;
  OwnMessage message;
  message.number = number;
  message.subject = MsgHeader.subject;
  message.attribute = MsgHeader.attribute;
  message.destination = {MsgHeader.destZone, MsgHeader.destNet, MsgHeader.destNode,
                         MsgHeader.destPoint};
  message.killFile = FlagsCarry("KFS");
  message.markedNs = file.modifiedNs;
  own->push_back(std::move(message));
}

// The numbers of netmailDir's "*.MSG" entries, ascending, each once.
std::vector<uint16_t> MessageNumbers() {
  std::set<uint16_t> numbers;
  platform::DosSearch search;
  search.namesOnly = true;
  platform::DosDirEntry entry;
  int error = 0;
  bool found = platform::DosFindFirst(support::settings.netmailDir + "*.MSG",
                                      platform::kSearchEveryEntry, &search, &entry, &error);
  while (found) {
    const std::string_view name = entry.name;
    const int32_t number = support::ParseIntLenient(name.substr(0, name.find('.')));
    if (number >= 0 && number <= kHighestScannedNumber)
      numbers.insert(static_cast<uint16_t>(number));
    found = platform::DosFindNext(&search, &entry, &error);
  }
  return std::vector<uint16_t>(numbers.begin(), numbers.end());
}

// The entry the DOS path `path` names, by device and inode; false when it
// names none.
bool EntryOf(const std::string& path, EntryId* id) {
  platform::HeldFolder held;
  std::string name;
  int error = 0;
  if (!platform::DosHoldFolderOf(path, &held, &name, &error)) return false;
  platform::HostEntryStat entry;
  const bool found = platform::DosStatAt(held, name, false, &entry, &error) &&
                     entry.kind != platform::HostEntryKind::kMissing;
  platform::DosReleaseFolder(&held);
  if (found) *id = {entry.device, entry.inode};
  return found;
}

bool SameAddress(const support::FidoAddress& a, const support::FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// Whether `held` is the folder of a SEND line that sends to `destination`.
bool OfSendLine(const std::vector<PurgeTarget>& targets,
                const std::vector<platform::HeldFolder>& folders,
                const support::FidoAddress& destination, const platform::HeldFolder& held) {
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!folders[i].hostPath.empty() && SameAddress(targets[i].destination, destination) &&
        folders[i].device == held.device && folders[i].inode == held.inode) {
      return true;
    }
  }
  return false;
}

bool ChangedAfter(const platform::HostEntryStat& entry, int64_t markedNs) {
  return entry.modifiedNs > markedNs || entry.changedNs > markedNs;
}

// The fate of the file of `message` (which carries KFS) in its folder
// `held`, where it is the entry `name`, before anything is deleted.
SentFileFate DecideFile(const OwnMessage& message, const platform::HeldFolder& held,
                        const std::string& name, const UnsentAttaches& unsent, int* error) {
  platform::HostEntryStat entry;
  if (!platform::DosStatAt(held, name, false, &entry, error)) return SentFileFate::kUnknown;
  if (entry.kind == platform::HostEntryKind::kMissing) return SentFileFate::kGone;
  const bool link = entry.kind == platform::HostEntryKind::kLink;
  if (link ? !platform::LinkAllowedIn(held, name) : entry.kind != platform::HostEntryKind::kFile) {
    return SentFileFate::kRefused;
  }
  // What a tosser opens: the subject's own spelling, which must reach this
  // very entry. After a case slip it reaches nothing, and the tosser
  // marked the message sent without sending the file.
  std::string literal;
  platform::HostEntryStat seen;
  int literalError = 0;
  if (!platform::LiteralHostPath(message.subject, &literal) ||
      !platform::HostEntryAt(literal, &seen, &literalError) ||
      seen.kind == platform::HostEntryKind::kMissing || seen.device != entry.device ||
      seen.inode != entry.inode) {
    return SentFileFate::kUnfindable;
  }
  // A link is judged by what it leads to as well: that is what was copied.
  platform::HostEntryStat target = entry;
  if (link) {
    if (!platform::DosStatAt(held, name, true, &target, error)) return SentFileFate::kUnknown;
    if (target.kind != platform::HostEntryKind::kFile) return SentFileFate::kUnfindable;
  }
  if (ChangedAfter(entry, message.markedNs) || ChangedAfter(target, message.markedNs)) {
    return SentFileFate::kChanged;
  }
  if (unsent.subjects.count(support::UpperCase(message.subject)) != 0 ||
      unsent.entries.count({entry.device, entry.inode}) != 0 ||
      unsent.entries.count({target.device, target.inode}) != 0) {
    return SentFileFate::kAttached;
  }
  return SentFileFate::kDelete;
}

}  // namespace

std::string SentFileKeptReason(const SentPurgeItem& item) {
  switch (item.file) {
    case SentFileFate::kChanged:
      return "changed since the message was sent; it is attached again";
    case SentFileFate::kUnfindable:
      return "a tosser cannot find this file by its subject";
    case SentFileFate::kAttached:
      return "another message not yet sent attaches it";
    case SentFileFate::kRefused:
      return "not a plain file, or a link of another user";
    case SentFileFate::kUnknown:
    case SentFileFate::kDeleteFailed:
      return std::string(platform::DosErrorText(item.error)) + " (" +
             support::IntToText(item.error) + ")";
    default:
      return "";
  }
}

namespace {

char KeptMark(SentFileFate fate) {
  if (fate == SentFileFate::kRefused) return '?';
  if (fate == SentFileFate::kChanged) return '+';
  return '!';
}

// Deletes what the decision on `item` allows and reports it.
void Carry(SentPurgeItem* item, const platform::HeldFolder& held, const std::string& name,
           SentPurgeResult* result) {
  if (item->file == SentFileFate::kDelete) {
    if (platform::DosUnlinkAt(held, name, &item->error)) {
      ++result->filesDeleted;
      support::ShowAndLog('+', support::LanguageString(support::kLangSentFileDeleted) + " " +
                                   support::Quoted(item->subject));
    } else {
      item->file = SentFileFate::kDeleteFailed;
    }
  }
  if (item->file != SentFileFate::kNotAsked && item->file != SentFileFate::kDelete &&
      item->file != SentFileFate::kGone) {
    support::ShowAndLog(KeptMark(item->file), support::LanguageString(support::kLangSentFileKept) +
                                                  " " + support::Quoted(item->subject) + ": " +
                                                  SentFileKeptReason(*item));
  }
  if (!item->killSent || !MessageMayGo(*item)) return;
  const std::string message = MessageFileName(item->number);
  int error = 0;
  if (platform::DosDelete(message, &error)) {
    item->messageDeleted = true;
    ++result->messagesDeleted;
    support::ShowAndLog('+', support::LanguageString(support::kLangSentMessageDeleted) + " " +
                                 support::Quoted(message));
  } else {
    item->error = error;
    // The message file is the sent file kept here.
    support::ShowAndLog('!', support::LanguageString(support::kLangSentFileKept) + " " +
                                 support::Quoted(message) + ": " +
                                 std::string(platform::DosErrorText(error)) + " (" +
                                 support::IntToText(error) + ")");
  }
}

}  // namespace

bool MessageMayGo(const SentPurgeItem& item) {
  return item.file == SentFileFate::kNotAsked || item.file == SentFileFate::kDelete ||
         item.file == SentFileFate::kGone || item.file == SentFileFate::kChanged;
}

SentPurgeResult PurgeSentMessages(const std::vector<PurgeTarget>& targets, bool act) {
  SentPurgeResult result;
  const std::string senderTag = support::RevealHiddenText(support::SenderTag);
  const std::string programName = support::RevealHiddenText(support::ProgramName);
  const std::string idPattern = ProgramIdLineStart();
  std::vector<OwnMessage> own;
  for (uint16_t number : MessageNumbers()) {
    SurveyMessage(number, act, senderTag, programName, idPattern, &own);
  }

  UnsentAttaches unsent;
  for (const OwnMessage& message : own) {
    if ((message.attribute & kMsgSent) != 0) continue;
    unsent.subjects.insert(support::UpperCase(message.subject));
    EntryId id;
    if (EntryOf(message.subject, &id)) unsent.entries.insert(id);
  }

  // Each SEND folder is held once for the whole purge; one that cannot be
  // held matches no message.
  std::vector<platform::HeldFolder> folders(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    int error = 0;
    if (!platform::DosHoldFolder(targets[i].folder, &folders[i], &error)) {
      folders[i] = platform::HeldFolder();
    }
  }

  for (const OwnMessage& message : own) {
    if ((message.attribute & kMsgSent) == 0) continue;
    platform::HeldFolder held;
    std::string name;
    int error = 0;
    if (!platform::DosHoldFolderOf(message.subject, &held, &name, &error)) continue;
    if (OfSendLine(targets, folders, message.destination, held)) {
      SentPurgeItem item;
      item.number = message.number;
      item.subject = message.subject;
      item.killSent = (message.attribute & kMsgKillSent) != 0;
      if (message.killFile) item.file = DecideFile(message, held, name, unsent, &item.error);
      if (act) Carry(&item, held, name, &result);
      result.items.push_back(std::move(item));
    }
    platform::DosReleaseFolder(&held);
  }
  for (platform::HeldFolder& folder : folders) platform::DosReleaseFolder(&folder);
  return result;
}

}  // namespace netmail
