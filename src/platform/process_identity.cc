#include "platform/process_identity.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "platform/fault_plans.h"
#include "platform/host_call.h"

namespace platform {

namespace {

// The longest file read here: a /proc/PID/stat line is some 300 bytes.
constexpr size_t kReadMax = 4096;

// Reads the host file `path` whole, up to kReadMax bytes, with plain calls.
// Returns 0, or the errno of the open or read that failed (a planned read
// fault of a test counts as one). Nothing here throws.
int ReadSmallHostFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const bool faultPlanned = ReadFaultPlannedAt(path, ReadFaultPlace::kOpenOrRead);
  if (faultPlanned && PlannedReadIoFault().readsBeforeFault < 0) {
    return PlannedReadIoFault().hostErrno;
  }
  // Without blocking: a FIFO planted under the name must not hold the run.
  const int fd = RetryInterrupted(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return errno;
  char buffer[kReadMax];
  size_t size = 0;
  int err = 0;
  for (long reads = 0; size < sizeof buffer; ++reads) {
    if (faultPlanned && reads >= PlannedReadIoFault().readsBeforeFault) {
      err = PlannedReadIoFault().hostErrno;
      break;
    }
    const ssize_t got =
        RetryInterrupted([&] { return read(fd, buffer + size, sizeof buffer - size); });
    if (got < 0) err = errno;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  if (err == 0) bytes->assign(buffer, size);
  return err;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsHex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

char LowerHex(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-case hex digits of `text`, dashes and a line end dropped; empty
// when anything else is met.
std::string HexOnly(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (c == '-' || c == '\n' || c == '\r') continue;
    c = LowerHex(c);
    if (!IsHexDigit(c)) return {};
    hex += c;
  }
  return hex;
}

// The machine id held by a machine-id file's bytes: 32 hex digits and a
// line end. Empty for anything else, "uninitialized" (a system that has
// not yet set one up) and all zeros (no id at all) among them.
std::string MachineIdOf(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r' || bytes.back() == ' ')) {
    bytes.remove_suffix(1);
  }
  if (bytes.size() != 32) return {};
  std::string id;
  for (char c : bytes) {
    c = LowerHex(c);
    if (!IsHexDigit(c)) return {};
    id += c;
  }
  if (id == std::string(32, '0')) return {};
  return id;
}

// The host name's digest, kHostNameDigestDigits hex digits: FNV-1a over
// 128 bits. It only has to tell host names apart; a collision costs no
// more than two machines of one name do, which the judgment allows for.
std::string HostNameDigest(std::string_view name) {
  using Wide = unsigned __int128;
  const Wide prime = (Wide{1} << 88) | 0x13b;
  Wide hash = (Wide{0x6c62272e07bb0142ULL} << 64) | 0x62b821756295c58dULL;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= prime;
  }
  static_assert(kHostNameDigestDigits == 32, "one hex digit a nibble of 128 bits");
  std::string hex(kHostNameDigestDigits, '0');
  for (size_t i = kHostNameDigestDigits; i-- > 0; hash >>= 4) {
    hex[i] = "0123456789abcdef"[static_cast<unsigned>(hash & 0xf)];
  }
  return hex;
}

std::string OwnHostName(const IdentitySources& sources) {
  if (!sources.hostName.empty()) return sources.hostName;
  struct utsname names;
  if (uname(&names) != 0) return {};
  return names.nodename;
}

bool IsHostNameId(std::string_view id) {
  return id.size() == kHostNameIdMarker.size() + kHostNameDigestDigits &&
         id.substr(0, kHostNameIdMarker.size()) == kHostNameIdMarker &&
         IsHex(id.substr(kHostNameIdMarker.size()));
}

// A machine id field of a parsed identity: a host's id, a host-name id,
// or (where `emptyAllowed`) nothing.
bool IsMachineIdField(std::string_view field, bool emptyAllowed) {
  return (emptyAllowed && field.empty()) || IsHex(field) || IsHostNameId(field);
}

template <typename Number>
bool ParseDecimal(std::string_view text, Number* value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// A process id: 1 up to the largest a pid_t holds.
bool ParseProcessId(std::string_view text, long* pid) {
  return ParseDecimal(text, pid) && *pid > 0 && *pid <= 0x7fffffffL;
}

// Field 22 of a /proc/PID/stat text (the start time in clock ticks); the
// command name in field 2 may hold blanks and parentheses, so the fields
// are counted after its last ')'. False when the text is not one.
bool StartTicksOf(const std::string& stat, uint64_t* ticks) {
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  size_t pos = close + 1;
  // Field 3 is the first after the name; field 22 is the 20th after it.
  for (int field = 3; field <= 22; ++field) {
    while (pos < stat.size() && stat[pos] == ' ') ++pos;
    size_t end = stat.find(' ', pos);
    if (end == std::string::npos) end = stat.size();
    if (field == 22) {
      std::string_view text(stat.data() + pos, end - pos);
      while (!text.empty() && (text.back() == '\n')) text.remove_suffix(1);
      return ParseDecimal(text, ticks);
    }
    pos = end;
  }
  return false;
}

// What OwnIdentity holds, and whether it was read by this process (a
// forked child, such as a test's death test, reads its own).
struct OwnIdentityState {
  ProcessIdentity identity;
  MachineIdSource source = MachineIdSource::kHostName;
  long readBy = 0;  // pid of the process that read it; 0: not read
};
OwnIdentityState ownState;

void ReadOwnIdentity() {
  const IdentitySources& sources = HostIdentitySources();
  ProcessIdentity& id = ownState.identity;
  id = ProcessIdentity{};
  std::string bytes;
  if (ReadSmallHostFile(sources.machineIdFile, &bytes) == 0) id.machineId = MachineIdOf(bytes);
  ownState.source = MachineIdSource::kMachineIdFile;
  if (id.machineId.empty()) {
    if (ReadSmallHostFile(sources.dbusMachineIdFile, &bytes) == 0) {
      id.machineId = MachineIdOf(bytes);
    }
    ownState.source = MachineIdSource::kDbusMachineIdFile;
  }
  if (id.machineId.empty()) {
    id.machineId = std::string(kHostNameIdMarker) + HostNameDigest(OwnHostName(sources));
    ownState.source = MachineIdSource::kHostName;
  }
  if (ReadSmallHostFile(sources.bootIdFile, &bytes) == 0) id.bootId = HexOnly(bytes);
  struct stat ns;
  if (stat((sources.procFolder + "/self/ns/pid").c_str(), &ns) == 0) id.pidNamespace = ns.st_ino;
  id.pid = static_cast<long>(getpid());
  if (ReadSmallHostFile(sources.procFolder + "/self/stat", &bytes) != 0 ||
      !StartTicksOf(bytes, &id.startTicks)) {
    id.startTicks = 0;
  }
  ownState.readBy = id.pid;
}

const OwnIdentityState& CurrentOwnState() {
  if (ownState.readBy != static_cast<long>(getpid())) ReadOwnIdentity();
  return ownState;
}

// Whether process `pid` of this namespace is known to be gone, or to run
// with another start than `startTicks`.
bool ProcessGone(long pid, uint64_t startTicks) {
  std::string stat;
  const int err =
      ReadSmallHostFile(HostIdentitySources().procFolder + "/" + std::to_string(pid) + "/stat",
                        &stat);
  // The process ended between the open and the read.
  if (err == ESRCH) return true;
  if (err == ENOENT) {
    // A process that is there but hidden from this user (a /proc mounted
    // with hidepid) cannot be told apart from its writer: it is not gone.
    return !(kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
  }
  uint64_t ticks = 0;
  if (err != 0 || !StartTicksOf(stat, &ticks)) return false;  // not known
  return ticks != startTicks;
}

}  // namespace

IdentitySources& HostIdentitySources() {
  static IdentitySources sources;
  return sources;
}

const ProcessIdentity& OwnIdentity() { return CurrentOwnState().identity; }

MachineIdSource OwnMachineIdSource() { return CurrentOwnState().source; }

void ForgetOwnIdentity() { ownState.readBy = 0; }

std::string IdentityText(const ProcessIdentity& identity) {
  return "machine=" + identity.machineId + " boot=" + identity.bootId +
         " pidns=" + std::to_string(identity.pidNamespace) +
         " pid=" + std::to_string(identity.pid) +
         " start=" + std::to_string(identity.startTicks);
}

bool ParseIdentity(std::string_view text, ProcessIdentity* identity) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  // The namespace is the one field an older identity lacks.
  constexpr std::string_view kKeys[] = {"machine=", "boot=", "pidns=", "pid=", "start="};
  constexpr int kNamespaceField = 2;
  constexpr int kLastField = 4;
  std::string_view values[5];
  bool namespaceTold = false;
  for (int i = 0; i <= kLastField; ++i) {
    if (text.substr(0, kKeys[i].size()) != kKeys[i]) {
      if (i == kNamespaceField) continue;
      return false;
    }
    namespaceTold = namespaceTold || i == kNamespaceField;
    text.remove_prefix(kKeys[i].size());
    size_t blank = text.find(' ');
    if ((blank == std::string_view::npos) != (i == kLastField)) return false;
    values[i] = text.substr(0, blank);
    text.remove_prefix(i == kLastField ? text.size() : blank + 1);
  }
  // An older host without a machine id wrote an empty one; nothing else may be empty.
  if (!IsMachineIdField(values[0], true)) return false;
  if (!IsHex(values[1])) return false;
  identity->pidNamespace = 0;
  if (namespaceTold && !ParseDecimal(values[kNamespaceField], &identity->pidNamespace)) {
    return false;
  }
  if (!ParseProcessId(values[3], &identity->pid)) return false;
  if (!ParseDecimal(values[4], &identity->startTicks)) return false;
  identity->machineId = std::string(values[0]);
  identity->bootId = std::string(values[1]);
  return true;
}

std::string IdentityFileNamePart(const ProcessIdentity& identity) {
  return identity.machineId + "-" + identity.bootId + "-" +
         std::to_string(identity.pidNamespace) + "-" + std::to_string(identity.pid) + "-" +
         std::to_string(identity.startTicks);
}

bool ParseIdentityFileNamePart(std::string_view part, ProcessIdentity* identity) {
  std::string_view fields[6];
  int count = 0;
  for (; count < 6 && !part.empty(); ++count) {
    const size_t dash = part.find('-');
    fields[count] = part.substr(0, dash);
    if (dash == std::string_view::npos) {
      part = {};
    } else {
      part.remove_prefix(dash + 1);
      if (part.empty()) return false;  // a dash at the end
    }
  }
  // Five fields, or an older name's four without the namespace.
  if (!part.empty() || (count != 4 && count != 5)) return false;
  const bool namespaceTold = count == 5;
  const std::string_view pid = fields[namespaceTold ? 3 : 2];
  const std::string_view start = fields[namespaceTold ? 4 : 3];
  if (!IsMachineIdField(fields[0], false) || !IsHex(fields[1])) return false;
  identity->pidNamespace = 0;
  if (namespaceTold && !ParseDecimal(fields[2], &identity->pidNamespace)) return false;
  if (!ParseProcessId(pid, &identity->pid)) return false;
  if (!ParseDecimal(start, &identity->startTicks)) return false;
  identity->machineId = std::string(fields[0]);
  identity->bootId = std::string(fields[1]);
  return true;
}

bool IdentityIsStale(const ProcessIdentity& identity) {
  const ProcessIdentity& own = OwnIdentity();
  if (identity.machineId.empty() || identity.machineId != own.machineId) return false;
  // Without this boot's id, no boot can be told from another.
  if (own.bootId.empty()) return false;
  if (identity.bootId != own.bootId) return !IsHostNameId(own.machineId);
  // A pid names a process only in its own namespace; an older identity
  // without one is judged by its pid, as it always was.
  if (identity.pidNamespace != 0 && identity.pidNamespace != own.pidNamespace) return false;
  if (identity.pid == own.pid) return identity.startTicks != own.startTicks;
  return ProcessGone(identity.pid, identity.startTicks);
}

}  // namespace platform
