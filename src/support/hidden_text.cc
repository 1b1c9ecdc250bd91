#include "support/hidden_text.h"

#include "support/text.h"

namespace {

std::string installedKey;  // ProgramKey, empty until InstallProgramKey

}  // namespace

void InstallProgramKey(std::string_view key) { installedKey = CutTo(key, kShortTextMax); }

std::string RevealHiddenText(const HiddenText& stored) {
  // Without a key nothing can be revealed (and the scrambler needs one).
  if (installedKey.empty()) return "";
  std::string plain(reinterpret_cast<const char*>(stored.bytes.data()), stored.length);
  UnscrambleBlock(reinterpret_cast<uint8_t*>(plain.data()), stored.length, installedKey);
  return plain;
}
