// A template file and a template list file from outside: the directives, the
// body with its macros, and the list's choice. The input's first line is the
// list file, the rest the template.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "netmail/message_text.h"
#include "netmail/templates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzResetRun();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string list = split == std::string::npos ? input : input.substr(0, split);
  std::string body = split == std::string::npos ? std::string() : input.substr(split + 1);
  FuzzWriteFile("t/sel.lst", list + "\r");
  FuzzWriteFile("t/a.tpl", body);
  FuzzWriteFile("t/NODELIST.123", "n");

  std::string from, to;
  netmail::ReadTemplateDirectives("C:\\T\\A.TPL", "2:2/3", &from, &to);
  netmail::MacroValues values;
  values.customFrom = from;
  values.customTo = to;
  values.destAddress = "2:2/3";
  values.origAddress = "2:2/1";
  values.filePath = "C:\\T\\NODELIST.123";
  values.dayName = "Sun";
  values.monthName = "Dec";
  values.day = 20;
  values.year = 2026;
  netmail::clearText();
  netmail::AppendTemplateBody("C:\\T\\A.TPL", values, 64);
  netmail::SelectTemplate("@C:\\T\\SEL.LST", "C:\\T\\NODELIST.123");
  return 0;
}
