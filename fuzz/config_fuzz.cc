// A configuration file from outside, through its reading and its three
// passes. One input ends the process by design and is kept out: a missing
// netmail folder (NETMAIL lines of the input are dropped and one for an
// existing folder is put first). Templates and lists may name anything: the
// tree holds a folder, files a wildcard matches and a list naming a folder,
// so that a template word naming a folder or a pattern is met, which must
// count as a missing template and never stop the run. Lines may run past
// 255 characters (run it with -max_len=4096 or more) to meet the cut lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "run/config.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/text_file.h"

static bool IsNetmailLine(const std::string& line) {
  return run::LineKeyword(line) == run::ConfigKeyword::kNetmail;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzResetRun();
  FuzzWriteFile("nm/.keep", "");
  FuzzWriteFile("out/a.txt", "a");
  FuzzWriteFile("tpl/a.tpl", "$TO$=Sysop\r%FILE%\r");
  FuzzWriteFile("tpl/b.tpl", "Hello %TOFIRST%\r");
  FuzzWriteFile("tpl/sub/.keep", "");
  FuzzWriteFile("folder.lst", "*.* C:\\TPL\\SUB\r\nA.TXT C:\\TPL\\*.TPL\r\n");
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
  FuzzWriteFile("fuzz.cfg", config);
  support::TextFile file;
  int error = 0;
  if (!support::OpenTextFile("C:\\FUZZ.CFG", &file, &error)) return 0;
  run::Configuration records;
  run::ReadConfiguration(&file, &records);
  run::ReadSettingsPass(records);
  run::DecideSendLines(&records);
  run::FindWorkPass(records);
  run::SendPass(records, &file);
  support::CloseTextFile(&file);
  return 0;
}
