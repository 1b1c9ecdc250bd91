// A language file from outside: the index check, the extension and every
// lookup. Each input is also tried as a file of version 65 that carries the
// extension's marker, so that its bytes reach the extension's checks
// however rarely the fuzzer would find the marker itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"

namespace {

void LoadAndLookUp(std::string_view bytes) {
  FuzzResetRun();
  FuzzWriteFile("TQSTR.DAT", bytes);
  support::SetStringKeys(support::RevealHiddenText(support::FirstStringKey),
                         support::RevealHiddenText(support::SecondStringKey));
  if (support::LoadStringIndex("TQSTR.DAT")) {
    for (int n = 0; n < support::kLangStringNumberEnd; ++n) support::LanguageString(n);
    support::FallbackStringCount();
  }
  if (bytes.size() >= support::kStringIndexSize) support::FindStringExtension(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  LoadAndLookUp(bytes);
  if (size >= support::kStringExtensionPointerOffset) {
    std::string marked(bytes);
    marked[0] = static_cast<char>(support::kStringFileVersion & 0xFF);
    marked[1] = static_cast<char>(support::kStringFileVersion >> 8);
    marked.replace(support::kStringExtensionMarkerOffset, support::kStringExtensionMarkerSize,
                   support::kStringExtensionMarker);
    LoadAndLookUp(marked);
  }
  return 0;
}
