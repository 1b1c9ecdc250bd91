// Inside the host layer: what the sources of the file services (files.cc,
// dir_search.cc, new_files.cc) share: the failure convention, the host's stat of an entry,
// what they have learnt of the host (reset by platform_state.cc) and the one retry of a
// look-up with the listings checked.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host_resolution.h"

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

// Whether a mount is read-only, as a look-up found it.
struct MountSeen {
  uint64_t id;
  bool readOnly;
};

// What the file services have learnt of the host on the way, so as to ask
// it less: facts that hold for a while, never program state. Reset by the
// host layer's ResetState (platform_state.h), which the tests start from.
struct HostFacts {
  // Whether each mount met since the last wildcard search is read-only, so
  // that telling it costs one look-up a mount and not one an entry.
  std::vector<MountSeen> mountsSeen;
  // Whether linking a descriptor by AT_EMPTY_PATH was refused (a kernel
  // before 6.10 grants it only with CAP_DAC_READ_SEARCH); then the /proc name
  // serves for the rest of the run.
  bool emptyPathLinkRefused = false;
};
extern HostFacts hostFacts;  // defined in files.cc

// Write failures that the host reports as I/O errors are DOS write errors.
int WriteErrorFromErrno(int err);

// Notes in LastFailedOperation that `operation` on the DOS path `path`
// failed with `code`, for a fatal stop's report; errno, when it is what
// gave that code, is the host's reason. Returns false, for the caller to
// pass on.
bool NoteFailure(const char* operation, std::string_view path, int code);

enum class NewName {
  kFree,     // no entry has the name in any case
  kRecheck,  // the name was found on trust: look again with the folder checked
  kFailed,   // *error says why; kDosFileExists when the name is taken
};

// Resolves `path` for a file that must not exist yet. The host only refuses
// the exact name, and DOS names ignore case, so the folder's listing decides.
NewName ResolveNewName(std::string_view path, Freshness freshness, HostResolution* resolution,
                       int* error);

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
