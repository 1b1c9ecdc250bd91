// Inside the host layer: the rule for time stamps read too soon after a
// change, shared by the folder cache and the kept copies of files.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

// `t` in nanoseconds since 1970.
inline int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Times come from the kernel's coarse clock, which moves in ticks of a few
// milliseconds; an entry read within this span after its last change cannot
// tell whether a change in the same tick followed with the same stamps.
constexpr int64_t kRacyNanoseconds = 50'000'000;

// Whether an entry last modified at `modifiedNs` and changed at `changedNs`,
// read at `readAt`, may have changed again unseen.
inline bool ReadTooSoon(int64_t modifiedNs, int64_t changedNs, const timespec& readAt) {
  return Nanoseconds(readAt) - (modifiedNs > changedNs ? modifiedNs : changedNs) <
         kRacyNanoseconds;
}

}  // namespace platform
