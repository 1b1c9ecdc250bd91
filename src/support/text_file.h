// Line-by-line reading of text files over the file services.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace support {

// One rule for every text file the program reads (the configuration,
// templates and template lists), whichever system saved it: CR LF, a lone LF
// and a lone CR each end a line, and a Ctrl-Z (byte 26) ends the file.
struct TextFile {
  platform::FileHandle handle = -1;
  std::string buffer;   // bytes read ahead
  size_t position = 0;  // next unread byte of `buffer`
  bool atEnd = false;   // the file has no more bytes (or Ctrl-Z was met)
  bool lineCut = false; // the last line read was longer than 255 characters
                        // and lost its rest: a name in it may be cut short
  bool stopOnReadError = true;  // a failed read is a fatal stop; when false, it ends
                                // the file and leaves its DOS error code in readError
  int readError = 0;    // the failed read's DOS error code; 0 when none failed
};

// Opens `path` for reading with the read-only open mode. Returns false and
// the DOS error code on failure. A failed read of the file is a fatal stop
// unless the caller clears stopOnReadError after the open.
bool OpenTextFile(std::string_view path, TextFile* file, int* error);

// Reads the next line (at most 255 characters; the rest of a longer line is
// skipped, and lineCut tells so). Returns false at the end of the file. A
// read failure is a fatal stop with its error code, or with stopOnReadError
// cleared the end of the file, readError telling why.
bool ReadTextLine(TextFile* file, std::string* line);

// Starts again at the first line. A failure is a fatal stop.
void RewindTextFile(TextFile* file);

// Closes the file; a failure is a fatal stop.
void CloseTextFile(TextFile* file);

}  // namespace support
