// The netmail folder scan: which message numbers are in use, and which files
// the program's own pending messages still attach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netmail {

// A list of texts kept one after another in one byte string, each known by
// where it starts and ends: four bytes a text beyond its characters, where a
// vector of strings spends a string and a heap block on each.
struct PackedTexts {
  std::string bytes;                 // the texts, one after another
  std::vector<uint32_t> bounds{0};   // text i is bytes[bounds[i], bounds[i + 1])

  size_t size() const { return bounds.size() - 1; }
  bool empty() const { return bounds.size() == 1; }
  // The text at `index`; valid until the list changes.
  // REQUIRES: index < size().
  std::string_view operator[](size_t index) const {
    return std::string_view(bytes.data() + bounds[index], bounds[index + 1] - bounds[index]);
  }
  void push_back(std::string_view text) {
    bytes.append(text);
    bounds.push_back(static_cast<uint32_t>(bytes.size()));
  }
  // The index of the first text equal to `text`, or size() when none is.
  size_t find(std::string_view text) const;
};

// Every number a message of the program can have: the scan records them
// all, so that its own messages stay pending whatever their number.
constexpr uint16_t kHighestScannedNumber = 65535;

// What the folder scan found, read by the send jobs and the status screen.
struct FolderScanRecord {
  // One byte per message number 0..65535: 1 when a "*.MSG" entry reads as it.
  std::vector<uint8_t> NumberMap;
  // Upper-case subjects (at most 72) of the own pending file-attach
  // messages, every one of them, in ascending message number.
  PackedTexts PendingAttachList;
  // The message number of each entry of PendingAttachList, in the same order.
  std::vector<uint16_t> PendingAttachNumbers;
  // The highest recorded number; raised by each message the send jobs write.
  uint16_t HighestMsgNumber = 0;
  // Entries the "*.MSG" search returned (32 bits: a folder may hold more
  // entries than there are numbers).
  uint32_t MsgFileCount = 0;
  // Recorded numbers visited in the second phase.
  uint32_t MsgNumbersDone = 0;
  // Whether the scan has run in this run (a second NETMAIL line starts none).
  bool NetmailScanned = false;
};
extern FolderScanRecord folderScan;

// Allocates the tables with their start values (called by ResetRunState).
void ResetFolderScan();

// Waits for the mailer (returns at once when the wait timed out), raises the
// semaphores, then surveys netmailDir: every "*.MSG" entry counts in
// MsgFileCount, numbers 0..65535 are marked in NumberMap, each marked number
// raises HighestMsgNumber and is opened as n.MSG for reading only; an own
// message (the Local attribute bit, a From name ending in SenderTag or equal
// to ProgramName, an existing subject, the identifier line in its first
// 32768 text bytes) adds its upper-case subject to PendingAttachList. A file
// that cannot be opened or read, or is shorter than the header, is reported
// with its name ("?") and passed over. Sets NetmailScanned.
// REQUIRES: ResetFolderScan has run; netmailDir ends in "\\".
void ScanNetmailFolder();

// The survey of ScanNetmailFolder without its wait and semaphores: fills
// NumberMap, HighestMsgNumber, PendingAttachList and PendingAttachNumbers
// from netmailDir, reading every message and writing nothing (no lock, no
// semaphore, no file). Sets NetmailScanned.
// REQUIRES: ResetFolderScan has run; netmailDir ends in "\\".
void SurveyNetmailFolder();

// Returns true iff MsgHeader is that of one of the program's own messages
// as far as its header tells: the Local bit is set and the From name ends in
// `senderTag` or equals `programName` (both exact). An inbound message that
// copies the name is not Local. The text's identifier line is the rest of
// the test (findLine of ProgramIdLineStart).
bool OwnMessageHeader(const std::string& senderTag, const std::string& programName);

// Returns true iff `path` equals (exactly, as a whole) an entry of
// PendingAttachList. Looks up an index built from the list when the list
// changed, so a long list costs no more per file than a short one.
bool IsPendingAttach(const std::string& path);

}  // namespace netmail
