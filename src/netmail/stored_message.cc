// Stored message files N.MSG: exclusive creation with the next free number,
// the write of header and text with the program's I/O check, and the reads
// the folder scan needs.
#include "netmail/stored_message.h"

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/fatal.h"
#include "support/io_check.h"
#include "support/multitasker.h"
#include "support/run_settings.h"
#include "support/text.h"

namespace {

// Reads until `count` bytes arrived or the file ends, counting them in
// `*total`. Returns false with the DOS error code when a read fails.
bool ReadFully(platform::FileHandle handle, uint8_t* buffer, uint32_t count, uint32_t* total,
               int* error) {
  *total = 0;
  while (*total < count) {
    uint32_t done = 0;
    if (!platform::DosRead(handle, buffer + *total, count - *total, &done, error)) return false;
    if (done == 0) break;
    *total += done;
  }
  return true;
}

// One block write; a short write (a full disk) is a fatal stop like any
// other write failure.
void WriteBlock(platform::FileHandle handle, const uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  int error = 0;
  CheckIo(platform::DosWrite(handle, buffer, count, &done, &error), error);
  CheckIo(done == count, platform::kDosDiskWriteError);
}

}  // namespace

std::string MessageFileName(uint16_t number) {
  return settings.netmailDir + IntToText(number) + ".MSG";
}

bool CreateMessageFile(uint16_t* number, platform::FileHandle* handle) {
  // Number 0 is never a new message: asked for, it is the number after 65535
  // wrapped, and the numbers never wrap.
  for (uint32_t n = *number; n != 0 && n <= UINT16_MAX; ++n) {
    std::string name = MessageFileName(static_cast<uint16_t>(n));
    int error = 0;
    platform::HoldStopSignals();
    const bool created = platform::DosCreateNew(name, handle, &error);
    if (created) platform::MarkUnfinishedFile(name);
    platform::ReleaseStopSignals();
    if (created) {
      *number = static_cast<uint16_t>(n);
      return true;
    }
    // A taken name (a message the scan did not record, or one that appeared
    // since) is never emptied: the next number is tried.
    if (error != platform::kDosFileExists) CheckIo(false, error);
  }
  *handle = -1;
  return false;
}

void WriteMessageFile(platform::FileHandle handle) {
  uint8_t header[kMsgHeaderSize];
  EncodeMsgHeader(MsgHeader, header);
  int error = 0;
  CheckIo(platform::DosSeek(handle, 0, &error), error);
  WriteBlock(handle, header, kMsgHeaderSize);
  if (MessageText.used > 0) WriteBlock(handle, MessageText.bytes, MessageText.used);
  CheckIo(platform::DosTruncate(handle, &error), error);
  platform::HoldStopSignals();
  const bool closed = platform::DosClose(handle, &error);
  if (closed) platform::ClearUnfinishedFile();
  platform::ReleaseStopSignals();
  CheckIo(closed, error);
}

bool OpenMessageFile(uint16_t number, platform::FileHandle* handle, int* error) {
  return platform::DosOpen(MessageFileName(number), ReadOnlyOpenMode, handle, error);
}

bool ReadMessageHeader(platform::FileHandle handle, int* error) {
  uint8_t header[kMsgHeaderSize];
  uint32_t read = 0;
  if (!ReadFully(handle, header, kMsgHeaderSize, &read, error)) return false;
  if (read < kMsgHeaderSize) {
    *error = 0;
    return false;
  }
  DecodeMsgHeader(header, &MsgHeader);
  return true;
}

bool ReadMessageText(platform::FileHandle handle, int* error) {
  // A load replaces the whole content, so the old bytes need no clearing.
  uint32_t read = 0;
  const bool ok = ReadFully(handle, MessageText.bytes, MessageTextCapacity, &read, error);
  MessageText.used = ok ? read : 0;
  return ok;
}
