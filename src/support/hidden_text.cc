#include "support/hidden_text.h"

#include "support/text.h"

namespace {

std::string installedKey;  // ProgramKey, empty until InstallProgramKey

// The fixed texts revealed under the installed key, in the order of their
// first use; dropped when another key is installed.
constexpr size_t kRevealedMax = 16;  // more than there are fixed texts
struct RevealedText {
  const HiddenText* stored;  // names the fixed text by its address
  std::string plain;
};
RevealedText revealed[kRevealedMax];
size_t revealedCount = 0;  // entries of `revealed` in use

}  // namespace

void InstallProgramKey(std::string_view key) {
  installedKey = CutTo(key, kShortTextMax);
  revealedCount = 0;
}

std::string RevealHiddenText(const HiddenText& stored) {
  // Without a key nothing can be revealed (and the scrambler needs one).
  if (installedKey.empty()) return "";
  std::string plain(reinterpret_cast<const char*>(stored.bytes.data()), stored.length);
  UnscrambleBlock(reinterpret_cast<uint8_t*>(plain.data()), stored.length, installedKey);
  return plain;
}

const std::string& RevealedFixedText(const HiddenText& stored) {
  for (size_t i = 0; i < revealedCount; ++i) {
    if (revealed[i].stored == &stored) return revealed[i].plain;
  }
  // A full table (more texts than the build has) reuses its last entry.
  RevealedText& entry = revealed[revealedCount < kRevealedMax ? revealedCount++ : kRevealedMax - 1];
  entry.stored = &stored;
  entry.plain = RevealHiddenText(stored);
  return entry.plain;
}
