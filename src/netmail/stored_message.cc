// Stored message files N.MSG: the write of a new message, complete or
// absent, the flush of the run's new messages, and the reads the folder
// scan needs.
#include "netmail/stored_message.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/fatal.h"
#include "support/activity_log.h"
#include "support/io_check.h"
#include "support/language.h"
#include "support/multitasker.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace netmail {

namespace {

// Reads until `count` bytes arrived or the file ends, counting them in
// `*total`. Returns false with the DOS error code when a read fails.
bool ReadFully(platform::FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* total,
               int* error) {
  *total = 0;
  while (*total < count) {
    uint32_t done = 0;
    const uint32_t asked = count - *total;
    if (!platform::DosRead(handle, buffer + *total, asked, &done, error)) return false;
    *total += done;
    // A short read is the end of the file (see DosRead).
    if (done < asked) break;
  }
  return true;
}

// The messages this run wrote, for the flush before the mailer is told.
std::vector<std::string> newMessages;

// The file form of the message being written: its header, then its text.
char messageBytes[kMsgHeaderSize + MessageTextCapacity];

}  // namespace

std::string MessageFileName(uint16_t number) {
  // Built in one piece: a name is made for every message looked at or written.
  const std::string& folder = support::settings.netmailDir;
  char digits[support::kIntTextMax];
  const size_t length = support::PutIntText(digits, number);
  std::string name;
  name.reserve(folder.size() + length + 4);
  name += folder;
  name.append(digits, length);
  name += ".MSG";
  return name;
}

bool WriteNewMessage(uint16_t number) {
  std::string name = MessageFileName(number);
  EncodeMsgHeader(MsgHeader, reinterpret_cast<uint8_t*>(messageBytes));
  std::memcpy(messageBytes + kMsgHeaderSize, MessageText.bytes, MessageText.used);
  const std::string_view bytes(messageBytes, kMsgHeaderSize + MessageText.used);
  int error = 0;
  if (platform::DosWriteNewFile(name, bytes, &error)) {
    newMessages.push_back(std::move(name));
    return true;
  }
  // A taken name (a message the scan did not record, or one that appeared
  // since) is never touched: the caller tries the next number.
  if (error == platform::kDosFileExists) return false;
  if (platform::LastNewFileWithdrawn()) {
    support::TryLogLine('!', support::LanguageString(support::kLangMessageWithdrawn) + " " +
                        platform::RunTimeErrorText(error) + " " + support::Quoted(name));
  }
  support::CheckIo(false, error);
  return false;
}

void FlushNewMessages() {
  int error = 0;
  const bool flushed = platform::DosFlushNewFiles(newMessages, &error);
  newMessages.clear();
  support::CheckIo(flushed, error);
}

void ResetNewMessages() { newMessages.clear(); }

bool OpenMessageFile(uint16_t number, platform::FileHandle* handle, int* error) {
  return platform::DosOpen(MessageFileName(number), support::ReadOnlyOpenMode, handle, error);
}

namespace {

// Reads the 190 header bytes into `header`; false with `*error` 0 when the
// file is shorter, or with the DOS error code when a read fails.
bool ReadHeaderBytes(platform::FileHandle handle, uint8_t header[kMsgHeaderSize], int* error) {
  uint32_t read = 0;
  if (!ReadFully(handle, header, kMsgHeaderSize, &read, error)) return false;
  if (read < kMsgHeaderSize) {
    *error = 0;
    return false;
  }
  return true;
}

}  // namespace

bool ReadMessageHeader(platform::FileHandle handle, int* error) {
  uint8_t header[kMsgHeaderSize];
  if (!ReadHeaderBytes(handle, header, error)) return false;
  DecodeMsgHeader(header, &MsgHeader);
  return true;
}

bool ReadOwnershipHeader(platform::FileHandle handle, int* error) {
  uint8_t header[kMsgHeaderSize];
  if (!ReadHeaderBytes(handle, header, error)) return false;
  DecodeOwnershipFields(header, &MsgHeader);
  return true;
}

bool ReadMessageText(platform::FileHandle handle, int* error) {
  // A load replaces the whole content, so the old bytes need no clearing.
  uint32_t read = 0;
  const bool ok = ReadFully(handle, MessageText.bytes, MessageTextCapacity, &read, error);
  MessageText.used = ok ? read : 0;
  return ok;
}

}  // namespace netmail
