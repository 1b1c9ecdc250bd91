// A stored message file from outside, read by the netmail folder scan: the
// header, the text and the own-message test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_common.h"
#include "netmail/folder_scan.h"
#include "support/run_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzResetRun();
  FuzzWriteFile("nm/3.msg", std::string_view(reinterpret_cast<const char*>(data), size));
  // An attached file that exists, so that subjects naming it reach the text.
  FuzzWriteFile("out/file.txt", "x");
  support::settings.netmailDir = "C:\\NM\\";
  netmail::ScanNetmailFolder();
  return 0;
}
