// Texts from configuration lines and directory entries through the path,
// number, address and wildcard helpers. The input is split at its first NUL
// into a pattern and a name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "platform/dos_names.h"
#include "support/fido_address.h"
#include "support/paths.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRoot();
  std::string input(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
  size_t split = input.find('\0');
  std::string pattern = input.substr(0, split);
  std::string name = split == std::string::npos ? input : input.substr(split + 1);

  platform::MatchesDosPattern(pattern, name);
  platform::IsValid83Name(name);
  std::string utf8 = platform::Cp437ToUtf8(input), back;
  if (!platform::Utf8ToCp437(utf8, &back) || back != input) __builtin_trap();
  platform::Utf8ToCp437(input, &back);

  // A full path, upper-cased once and for all (callers compare it as it is).
  std::string expanded = support::ExpandPath(input);
  if (expanded.size() < 3 || expanded[1] != ':' || expanded[2] != '\\') __builtin_trap();
  if (support::UpperCase(expanded) != expanded) __builtin_trap();
  support::FileNamePart(input);
  support::BaseNamePart(input);
  support::ExtensionPart(input);
  support::DirectoryPart(input);
  support::EnsureBackslash(input);
  support::DirExists(input);
  support::FileExists(pattern);
  support::ParseFidoAddress(input);
  support::ParseIntLenient(input);
  uint16_t value = 0;
  support::ParseWordHex(input, &value);
  std::string rest = input;
  for (int i = 0; i < 8 && !rest.empty(); ++i) support::FirstWord(rest);
  return 0;
}
