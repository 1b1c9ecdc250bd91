// Writing and reading stored message files N.MSG in the netmail folder,
// through MsgHeader and MessageText.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace netmail {

// netmailDir + decimal number + ".MSG".
std::string MessageFileName(uint16_t number);

// Writes MsgHeader and the used part of MessageText as the new message
// file `number`, complete or absent (DosWriteNewFile). Returns false, with
// nothing changed, when that name is taken in any case or by any kind of
// entry. Any other failure is a fatal stop; when the write had begun, the
// log gets language string 43 with "!", the run-time error and the
// message's name first (tried once). The message is kept for
// FlushNewMessages.
bool WriteNewMessage(uint16_t number);

// Makes the messages WriteNewMessage wrote since the last call survive a
// power cut (DosFlushNewFiles). A failure is a fatal stop.
void FlushNewMessages();

// Forgets the messages written (for tests and a new run).
void ResetNewMessages();

// Opens message `number` for reading with ReadOnlyOpenMode: the host opens
// without blocking and refuses anything but a plain file, and a message the
// program may not write opens too. False and the DOS error code when it
// cannot be opened.
bool OpenMessageFile(uint16_t number, platform::FileHandle* handle, int* error);

// Reads the 190-byte header into MsgHeader. Returns false with `*error` 0
// when the file is shorter than the header, or with the DOS error code when
// a read fails; MsgHeader is then unchanged.
// REQUIRES: `handle` is a fresh OpenMessageFile (position 0).
bool ReadMessageHeader(platform::FileHandle handle, int* error);

// ReadMessageHeader for the folder survey, which needs only the fields that
// tell an own message (OwnMessageHeader) and its subject: of MsgHeader it
// sets `fromUserName`, `subject` and `attribute`, the rest keep what they
// held (the composer starts every message from a cleared header).
// REQUIRES: `handle` is a fresh OpenMessageFile (position 0).
bool ReadOwnershipHeader(platform::FileHandle handle, int* error);

// Reads at most 32768 bytes after the header into MessageText; its used
// length is the count read. Returns false with the DOS error code when a
// read fails (the used length is then 0).
// REQUIRES: ReadMessageHeader returned true on `handle`.
bool ReadMessageText(platform::FileHandle handle, int* error);

}  // namespace netmail
