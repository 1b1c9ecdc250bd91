#include "support/text_file.h"

#include "support/io_check.h"
#include "support/text.h"

namespace support {

namespace {

constexpr size_t kReadAheadSize = 4096;
// Read access with deny-none sharing: the read-only open mode with file
// sharing loaded, which the host always reports.
constexpr uint8_t kTextReadMode = platform::kOpenRead | 0x40;
constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

// Makes sure an unread byte is buffered unless the file has ended. Returns
// false at the end of the file.
bool FillBuffer(TextFile* file) {
  if (file->position < file->buffer.size()) return true;
  if (file->atEnd) return false;
  file->buffer.resize(kReadAheadSize);
  file->position = 0;
  uint32_t done = 0;
  int error = 0;
  const bool ok = platform::DosRead(file->handle, file->buffer.data(), kReadAheadSize, &done,
                                    &error);
  if (!ok && !file->stopOnReadError) {
    file->readError = error;
    done = 0;
  } else {
    CheckIo(ok, error);
  }
  file->buffer.resize(done);
  if (done == 0) {
    file->atEnd = true;
    return false;
  }
  return true;
}

// The next byte without taking it; false at the end of the file and at
// Ctrl-Z, which ends the file for good.
bool PeekByte(TextFile* file, char* c) {
  if (!FillBuffer(file)) return false;
  *c = file->buffer[file->position];
  if (*c == kCtrlZ) {
    file->atEnd = true;
    file->buffer.clear();
    file->position = 0;
    return false;
  }
  return true;
}

}  // namespace

bool OpenTextFile(std::string_view path, TextFile* file, int* error) {
  *file = TextFile();
  platform::FileHandle handle = -1;
  if (!platform::DosOpen(path, kTextReadMode, &handle, error)) return false;
  file->handle = handle;
  return true;
}

bool ReadTextLine(TextFile* file, std::string* line) {
  line->clear();
  file->lineCut = false;
  char c = 0;
  if (!PeekByte(file, &c)) return false;
  while (PeekByte(file, &c)) {
    ++file->position;
    if (c == kCr) {
      if (PeekByte(file, &c) && c == kLf) ++file->position;
      return true;
    }
    if (c == kLf) return true;
    if (line->size() < kShortTextMax) {
      line->push_back(c);
    } else {
      file->lineCut = true;
    }
  }
  return true;
}

void RewindTextFile(TextFile* file) {
  int error = 0;
  CheckIo(platform::DosSeek(file->handle, 0, &error), error);
  file->buffer.clear();
  file->position = 0;
  file->atEnd = false;
}

void CloseTextFile(TextFile* file) {
  int error = 0;
  const bool ok = platform::DosClose(file->handle, &error);
  file->handle = -1;
  file->buffer.clear();
  file->position = 0;
  CheckIo(ok, error);
}

}  // namespace support
