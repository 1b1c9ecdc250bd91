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

// Opens message `number` with ReadWriteOpenMode. False and the DOS error
// code when it cannot be opened.
bool OpenMessageFile(uint16_t number, platform::FileHandle* handle, int* error);

// Reads the 190-byte header into MsgHeader. Returns false when the file is
// shorter than the header (MsgHeader unchanged). A read failure is a fatal
// stop. REQUIRES: `handle` is a fresh OpenMessageFile (position 0).
bool ReadMessageHeader(platform::FileHandle handle);

// Reads at most 32768 bytes after the header into MessageText; its used
// length is the count read. REQUIRES: ReadMessageHeader returned true on
// `handle`. A read failure is a fatal stop.
void ReadMessageText(platform::FileHandle handle);
