// A configuration file from outside, through its three passes. NETMAIL lines
// of the input are dropped and one for an existing folder is put first, since
// a missing netmail folder ends the process by design.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "run/config.h"
#include "support/text_file.h"

static bool IsNetmailLine(const std::string& line) {
  if (line.size() < 7) return false;
  for (size_t i = 0; i < 7; ++i) {
    if ((line[i] & ~0x20) != "NETMAIL"[i]) return false;
  }
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzResetRun();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string config = "NETMAIL C:\\NM\r\n";
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find_first_of("\r\n", start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!IsNetmailLine(line)) config += line + "\r\n";
    start = end + 1;
  }
  FuzzWriteFile("nm/.keep", "");
  FuzzWriteFile("out/a.txt", "a");
  FuzzWriteFile("fuzz.cfg", config);
  TextFile file;
  int error = 0;
  if (!OpenTextFile("C:\\FUZZ.CFG", LineEnds::kDos, &file, &error)) return 0;
  ReadSettingsPass(&file);
  RewindTextFile(&file);
  FindWorkPass(&file);
  RewindTextFile(&file);
  SendPass(&file);
  CloseTextFile(&file);
  return 0;
}
