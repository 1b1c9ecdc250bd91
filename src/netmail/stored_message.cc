// Stored message files N.MSG: the write of a new message, complete or
// absent, the flush of the run's new messages, and the reads the folder
// scan needs.
#include "netmail/stored_message.h"

#include <string>
#include <vector>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/fatal.h"
#include "run/multitasker.h"
#include "run/run_state.h"
#include "support/activity_log.h"
#include "support/io_check.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace {

// Reads until `count` bytes arrived or the file ends; a read failure is a
// fatal stop. Returns the count read.
uint32_t ReadFully(platform::FileHandle handle, uint8_t* buffer, uint32_t count) {
  uint32_t total = 0;
  while (total < count) {
    uint32_t done = 0;
    int error = 0;
    CheckIo(platform::DosRead(handle, buffer + total, count - total, &done, &error), error);
    if (done == 0) break;
    total += done;
  }
  return total;
}

// The messages this run wrote, for the flush before the mailer is told.
std::vector<std::string> newMessages;

}  // namespace

std::string MessageFileName(uint16_t number) {
  return settings.netmailDir + IntToText(number) + ".MSG";
}

bool WriteNewMessage(uint16_t number) {
  const std::string name = MessageFileName(number);
  std::string bytes(kMsgHeaderSize, '\0');
  EncodeMsgHeader(MsgHeader, reinterpret_cast<uint8_t*>(bytes.data()));
  bytes.append(reinterpret_cast<const char*>(MessageText.bytes), MessageText.used);
  int error = 0;
  if (platform::DosWriteNewFile(name, bytes, &error)) {
    newMessages.push_back(name);
    return true;
  }
  // A taken name (a message the scan did not record, or one that appeared
  // since) is never touched: the caller tries the next number.
  if (error == platform::kDosFileExists) return false;
  if (platform::LastNewFile().withdrawn) {
    TryLogLine('!', LanguageString(kLangMessageWithdrawn) + " " +
                        platform::RunTimeErrorText(error) + " " + Quoted(name));
  }
  CheckIo(false, error);
  return false;
}

void FlushNewMessages() {
  int error = 0;
  const bool flushed = platform::DosFlushNewFiles(newMessages, &error);
  newMessages.clear();
  CheckIo(flushed, error);
}

void ResetNewMessages() { newMessages.clear(); }

bool OpenMessageFile(uint16_t number, platform::FileHandle* handle, int* error) {
  return platform::DosOpen(MessageFileName(number), ReadWriteOpenMode, handle, error);
}

bool ReadMessageHeader(platform::FileHandle handle) {
  uint8_t header[kMsgHeaderSize];
  if (ReadFully(handle, header, kMsgHeaderSize) < kMsgHeaderSize) return false;
  DecodeMsgHeader(header, &MsgHeader);
  return true;
}

void ReadMessageText(platform::FileHandle handle) {
  // A load replaces the whole content, so the old bytes need no clearing.
  MessageText.used = ReadFully(handle, MessageText.bytes, MessageTextCapacity);
}
