// The help text's list of exit codes against the codes the program can
// really end with.
#include "run/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/hidden_text.h"

namespace {

// The codes the help text's "Exit codes:" section lists in its first
// column ("2, 3, 4", "129-131").
std::set<int> ListedExitCodes() {
  support::InstallProgramKey(support::ProgramKey);
  const std::string help = run::HelpText("netattach");
  const size_t start = help.find("\nExit codes:\n");
  EXPECT_NE(start, std::string::npos) << help;
  std::set<int> codes;
  size_t at = help.find('\n', start + 1) + 1;
  while (at < help.size()) {
    const size_t end = help.find('\n', at);
    const std::string column = help.substr(at, std::min<size_t>(18, end - at));
    for (size_t i = 0; i < column.size();) {
      if (!std::isdigit(static_cast<unsigned char>(column[i]))) {
        ++i;
        continue;
      }
      char* after = nullptr;
      const long first = std::strtol(column.c_str() + i, &after, 10);
      long last = first;
      if (*after == '-') last = std::strtol(after + 1, &after, 10);
      for (long code = first; code <= last; ++code) codes.insert(static_cast<int>(code));
      i = static_cast<size_t>(after - column.c_str());
    }
    at = end + 1;
  }
  return codes;
}

// Every code a fatal stop can end with (each errno's, and those the host
// layer gives by itself), and the signal codes, are listed; none a fatal
// stop gives reads as a signal's.
TEST(HelpText, ListsEveryExitCodeAFatalStopCanGive) {
  const std::set<int> listed = ListedExitCodes();
  std::set<int> fatal = {platform::kDosPathNotFound, platform::kDosAccessDenied,
                         platform::kDosInvalidHandle, platform::kDosNotEnoughMemory,
                         platform::kDosDiskWriteError};
  for (int err = 1; err < 134; ++err) fatal.insert(platform::DosErrorFromErrno(err));
  for (int code : fatal) {
    EXPECT_TRUE(listed.count(code)) << code << " is not listed";
    EXPECT_LT(code, 128) << code;
  }
  for (int code : {0, 1, 64, 66, 78, 129, 130, 131, 143}) {
    EXPECT_TRUE(listed.count(code)) << code << " is not listed";
  }
}

}  // namespace
