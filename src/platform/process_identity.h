// The identity of a running process: the machine, the boot, the process id
// and the process's start time. A file the program leaves behind (a
// semaphore, a temporary file of a message being written) carries it, so
// that a later run can tell whether its writer still runs: a process id is
// reused, but not together with its start time within one boot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct ProcessIdentity {
  std::string machineId;  // /etc/machine-id, lower-case hex; empty when the host has none
  std::string bootId;     // /proc/sys/kernel/random/boot_id, lower-case hex without dashes
  long pid = 0;           // process id
  uint64_t startTicks = 0;  // start time, clock ticks after boot (/proc/PID/stat field 22)
};

// This process's identity, read once and then kept. A part the host does not
// tell stays empty or 0.
const ProcessIdentity& OwnIdentity();

// The one-line text form, without a line end:
//   "machine=<hex> boot=<hex> pid=<decimal> start=<decimal>"
std::string IdentityText(const ProcessIdentity& identity);

// Parses the text form; blanks, a CR and a LF after it are allowed. Returns
// false (`*identity` unspecified) when `text` is not an identity.
bool ParseIdentity(std::string_view text, ProcessIdentity* identity);

// The identity as a part of a file name: "<machine>-<boot>-<pid>-<start>",
// using only lower-case hex digits, digits and dashes.
std::string IdentityFileNamePart(const ProcessIdentity& identity);

// Parses IdentityFileNamePart's form; false when `part` is not one.
bool ParseIdentityFileNamePart(std::string_view part, ProcessIdentity* identity);

// Returns true iff `identity` names this machine and either another boot
// or a process that no longer runs with that start time. An identity of
// another machine, or one without a machine id, is never stale: its writer
// may run there.
bool IdentityIsStale(const ProcessIdentity& identity);

}  // namespace platform
