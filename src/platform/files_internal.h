// Inside the host layer: what the sources of the file services (files.cc,
// dir_search.cc) share: the failure convention, the host's stat of an entry
// and the one retry of a look-up with the listings checked.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/folder_cache.h"

namespace platform {

// Sets `*error` to `code`; returns false, for `return Fail(error, code);`.
inline bool Fail(int* error, int code) {
  *error = code;
  return false;
}

// What the host tells of one entry.
struct HostStat {
  mode_t mode = 0;
  uid_t owner = 0;
  uint64_t size = 0;
  bool frozen = false;         // immutable or append-only: no write may replace its bytes
  bool attributesKnown = false;  // the file system reports those two attributes
  bool mountRoot = false;      // the entry is itself a mount point
  uint64_t mountId = 0;        // the mount holding the entry; 0 when not reported
};

// Stats `path` (relative to `dirFd`); `flags` as for statx. False with errno
// set when the host cannot.
bool StatHost(int dirFd, const char* path, int flags, HostStat* out);

// Whether the entry `path` (relative to `dirFd`), stat'ed as `st`, is
// read-only to DOS (see its definition for the rule).
bool IsReadOnly(int dirFd, const char* path, const HostStat& st);

// Forgets which mounts were seen read-only, so that a new wildcard search
// asks again.
void ForgetMountsSeen();

// Whether a host call that failed with `err` on the entry `resolution` named
// may have met an out-of-date listing and should be tried again with the
// listings checked.
inline bool MayBeStale(const HostResolution& resolution, Freshness freshness, int err) {
  return freshness == Freshness::kTrustFound && resolution.trusted &&
         (err == ENOENT || err == ENOTDIR);
}

// The one retry of a call that resolves DOS paths: `attempt` runs with the
// cached listings trusted and, when it gives no answer (its host call met
// what may be an out-of-date listing, see MayBeStale), once more with every
// folder on the way checked. Returns the answer given, false when none was.
template <typename Attempt>
bool TrustedThenChecked(Attempt attempt) {
  for (Freshness freshness : {Freshness::kTrustFound, Freshness::kChecked}) {
    if (const std::optional<bool> answer = attempt(freshness)) return *answer;
  }
  return false;
}

}  // namespace platform
