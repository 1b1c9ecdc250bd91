#include "support/hidden_text.h"

#include <cstdint>

#include "support/text.h"

namespace support {

namespace {

std::string installedKey;  // ProgramKey, empty until InstallProgramKey

// The fixed texts revealed under the installed key, each in the slot its
// address gives (the next free one when that is taken); emptied when
// another key is installed.
constexpr size_t kRevealedMax = 16;  // more than there are fixed texts
struct RevealedText {
  const HiddenText* stored = nullptr;  // names the fixed text by its address; null: free
  std::string plain;
};
RevealedText revealed[kRevealedMax];

size_t HomeSlot(const HiddenText& stored) {
  return reinterpret_cast<uintptr_t>(&stored) / sizeof(HiddenText) % kRevealedMax;
}

}  // namespace

void InstallProgramKey(std::string_view key) {
  installedKey = CutTo(key, kShortTextMax);
  for (RevealedText& entry : revealed) entry.stored = nullptr;
}

std::string RevealHiddenText(const HiddenText& stored) {
  // Without a key nothing can be revealed (and the scrambler needs one).
  if (installedKey.empty()) return "";
  std::string plain(reinterpret_cast<const char*>(stored.bytes.data()), stored.length);
  UnscrambleBlock(reinterpret_cast<uint8_t*>(plain.data()), stored.length, installedKey);
  return plain;
}

const std::string& RevealedFixedText(const HiddenText& stored) {
  const size_t home = HomeSlot(stored);
  for (size_t probe = 0; probe < kRevealedMax; ++probe) {
    RevealedText& entry = revealed[(home + probe) % kRevealedMax];
    if (entry.stored == &stored) return entry.plain;
    if (entry.stored == nullptr) {
      entry.stored = &stored;
      entry.plain = RevealHiddenText(stored);
      return entry.plain;
    }
  }
  // A full table (more texts than the build has) gives up the home slot.
  RevealedText& entry = revealed[home];
  entry.stored = &stored;
  entry.plain = RevealHiddenText(stored);
  return entry.plain;
}

}  // namespace support
