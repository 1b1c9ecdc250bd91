// A language file from outside: the index check and every lookup.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_common.h"
#include "support/hidden_text.h"
#include "support/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzResetRun();
  FuzzWriteFile("TQSTR.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
  SetStringKeys(RevealHiddenText(FirstStringKey), RevealHiddenText(SecondStringKey));
  if (LoadStringIndex("TQSTR.DAT")) {
    for (int n = 0; n < kStringCount; ++n) LanguageString(n);
  }
  return 0;
}
