// A configuration file from outside, through its three passes. Two inputs
// end the process by design and are kept out: a missing netmail folder
// (NETMAIL lines of the input are dropped and one for an existing folder is
// put first), and a template that exists but cannot be read, such as a
// directory or a wildcard pattern that matches an entry (a SEND line's
// template word is dropped when it could be one, and list files, covered by
// the template target, are not used here). A SEND line naming the netmail
// folder itself is refused by the passes, so it stays in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "run/config.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/text_file.h"

static bool IsNetmailLine(const std::string& line) {
  if (line.size() < 7) return false;
  for (size_t i = 0; i < 7; ++i) {
    if ((line[i] & ~0x20) != "NETMAIL"[i]) return false;
  }
  return true;
}

// `line` with its template word dropped when that word could name a
// directory, a wildcard pattern or a list file.
static std::string WithoutUnreadableTemplate(const std::string& line) {
  if (line.size() < 5 || UpperCase(line.substr(0, 5)) != "SEND ") return line;
  std::string rest = line.substr(5);
  std::string words[6];
  for (std::string& word : words) word = FirstWord(rest);
  const std::string& tpl = words[5];
  const bool unreadable = tpl.find_first_of("@*?") != std::string::npos ||
                          DirExists(ExpandPath(TrimBlanks(tpl)));
  if (!unreadable) return line;
  std::string kept = line.substr(0, 5);
  for (int i = 0; i < 5; ++i) kept += words[i] + " ";
  return kept;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzResetRun();
  FuzzWriteFile("nm/.keep", "");
  FuzzWriteFile("out/a.txt", "a");
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string config = "NETMAIL C:\\NM\r\n";
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find_first_of("\r\n", start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!IsNetmailLine(line)) config += WithoutUnreadableTemplate(line) + "\r\n";
    start = end + 1;
  }
  FuzzWriteFile("fuzz.cfg", config);
  TextFile file;
  int error = 0;
  if (!OpenTextFile("C:\\FUZZ.CFG", &file, &error)) return 0;
  ReadSettingsPass(&file);
  RewindTextFile(&file);
  FindWorkPass(&file);
  RewindTextFile(&file);
  SendPass(&file);
  CloseTextFile(&file);
  return 0;
}
