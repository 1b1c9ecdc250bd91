// Line-by-line reading of DOS text files over the file services.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

// How line ends are read.
enum class LineEnds {
  kDos,       // a line ends at CR (a LF right after it belongs to it) or at a
              // LF alone; used for the configuration file
  kCrOnly,    // a line ends at CR only (a LF right after it belongs to it; a
              // LF alone is part of the line); Ctrl-Z ends the file
};

struct TextFile {
  platform::FileHandle handle = -1;
  LineEnds lineEnds = LineEnds::kDos;
  std::string buffer;   // bytes read ahead
  size_t position = 0;  // next unread byte of `buffer`
  bool atEnd = false;   // the file has no more bytes (or Ctrl-Z was met)
};

// Opens `path` for reading with the read-only open mode. Returns false and
// the DOS error code on failure.
bool OpenTextFile(std::string_view path, LineEnds lineEnds, TextFile* file, int* error);

// Reads the next line (at most 255 characters; the rest of a longer line is
// skipped). Returns false at the end of the file. A read failure is a fatal
// stop with its error code.
bool ReadTextLine(TextFile* file, std::string* line);

// Starts again at the first line. A failure is a fatal stop.
void RewindTextFile(TextFile* file);

// Closes the file; a failure is a fatal stop.
void CloseTextFile(TextFile* file);
