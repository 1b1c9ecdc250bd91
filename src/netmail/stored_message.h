// Creating, writing and reading stored message files N.MSG in the netmail
// folder, through MsgHeader and MessageText.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

// netmailDir + decimal number + ".MSG".
std::string MessageFileName(uint16_t number);

// Creates message `*number` exclusively (read/write); when that name is
// taken, tries the following numbers (never past 65535). Returns false when
// no number is free; `*number` 0 (65535 + 1 wrapped) is never free.
// On success `*number` is the number used and the file is marked unfinished
// for the fatal stop. Other failures are a fatal stop.
bool CreateMessageFile(uint16_t* number, platform::FileHandle* handle);

// Writes MsgHeader and the used part of MessageText at offset 0, truncates,
// closes, and clears the unfinished mark. Any failure (a short write too) is
// a fatal stop.
void WriteMessageFile(platform::FileHandle handle);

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

// Reads at most 32768 bytes after the header into MessageText; its used
// length is the count read. Returns false with the DOS error code when a
// read fails (the used length is then 0).
// REQUIRES: ReadMessageHeader returned true on `handle`.
bool ReadMessageText(platform::FileHandle handle, int* error);
