// The identity of a running process: the machine, the boot, the PID
// namespace, the process id and the process's start time. A file the
// program leaves behind (a semaphore, a temporary file of a message being
// written) carries it, so that a later run can tell whether its writer
// still runs: a process id is reused, but not together with its start time
// within one boot, and it names a process only within its PID namespace.
//
// The machine id is the host's /etc/machine-id, else D-Bus's copy of it.
// A host that has neither (a minimal system without systemd, many
// containers) is named by a digest of its host name, marked as such: two
// machines may share a host name, so such an id never tells "another boot",
// only a process gone within this boot and namespace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct ProcessIdentity {
  std::string machineId;  // lower-case hex of the machine id, or kHostNameIdMarker and
                          // kHostNameDigestDigits hex digits; empty only in an older
                          // identity of a host without a machine id
  std::string bootId;     // /proc/sys/kernel/random/boot_id, lower-case hex without dashes
  uint64_t pidNamespace = 0;  // inode of the writer's /proc/self/ns/pid; 0 when not known,
                              // or in an older identity, which did not tell it
  long pid = 0;               // process id within that namespace
  uint64_t startTicks = 0;    // start time, clock ticks after boot (/proc/PID/stat field 22)
};

// What a machine id made from the host name begins with; no hex digit, so
// it is never taken for a machine id of the host's own.
constexpr std::string_view kHostNameIdMarker = "host.";
// Hex digits of the host name's digest after the marker.
constexpr size_t kHostNameDigestDigits = 32;

// Where this process's machine id came from.
enum class MachineIdSource {
  kMachineIdFile,      // /etc/machine-id
  kDbusMachineIdFile,  // /var/lib/dbus/machine-id
  kHostName,           // neither holds one: a digest of the host name
};

// The files OwnIdentity reads and the host name it falls back to. The
// defaults are the host's; tests point them at files of their own and then
// call ForgetOwnIdentity.
struct IdentitySources {
  std::string machineIdFile = "/etc/machine-id";
  std::string dbusMachineIdFile = "/var/lib/dbus/machine-id";
  std::string bootIdFile = "/proc/sys/kernel/random/boot_id";
  std::string procFolder = "/proc";  // holds self/stat, self/ns/pid and PID/stat
  std::string hostName;              // empty: the host's own (uname)
};
IdentitySources& HostIdentitySources();

// This process's identity, read once and then kept. A part the host does
// not tell stays empty or 0; every read goes through plain host calls, and
// a read that fails counts as a part not told.
const ProcessIdentity& OwnIdentity();

// Where OwnIdentity's machine id came from.
MachineIdSource OwnMachineIdSource();

// Makes the next OwnIdentity read the host again (after a change of
// HostIdentitySources).
void ForgetOwnIdentity();

// The one-line text form, without a line end:
//   "machine=<id> boot=<hex> pidns=<decimal> pid=<decimal> start=<decimal>"
std::string IdentityText(const ProcessIdentity& identity);

// Parses the text form, and the older form without "pidns=" (whose
// pidNamespace is then 0); blanks, a CR and a LF after it are allowed.
// Returns false (`*identity` unspecified) when `text` is not an identity.
bool ParseIdentity(std::string_view text, ProcessIdentity* identity);

// The identity as a part of a file name:
// "<machine>-<boot>-<pidns>-<pid>-<start>", using only lower-case hex
// digits, digits, dashes and the marker's dot.
std::string IdentityFileNamePart(const ProcessIdentity& identity);

// Parses IdentityFileNamePart's form, and the older one without the PID
// namespace; false when `part` is not one.
bool ParseIdentityFileNamePart(std::string_view part, ProcessIdentity* identity);

// Returns true iff the writer that `identity` names is known to be gone:
// it names this machine, and either another boot (only where the machine id
// is the host's own: a host-name id may be another machine of the same
// name) or, within this boot and the PID namespace of this process, a
// process that no longer runs with that start time. An identity of another
// machine or another namespace, an older one without a machine id, and one
// whose process cannot be looked up are never stale: their writer may run.
// An older identity without a namespace is judged by its pid, as it always
// was.
bool IdentityIsStale(const ProcessIdentity& identity);

}  // namespace platform
