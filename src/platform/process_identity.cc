#include "platform/process_identity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lower-case hex digits of `text`, dashes and blanks dropped; empty when
// anything else is met.
std::string HexOnly(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (c == '-' || c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hex;
}

bool IsHex(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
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

ProcessIdentity ReadOwnIdentity() {
  ProcessIdentity id;
  id.machineId = HexOnly(ReadSmallFile("/etc/machine-id"));
  id.bootId = HexOnly(ReadSmallFile("/proc/sys/kernel/random/boot_id"));
  id.pid = static_cast<long>(getpid());
  if (!StartTicksOf(ReadSmallFile("/proc/self/stat"), &id.startTicks)) id.startTicks = 0;
  return id;
}

}  // namespace

const ProcessIdentity& OwnIdentity() {
  // The pid is checked so that a forked child (a test's death test) has its own.
  static ProcessIdentity own;
  if (own.pid != static_cast<long>(getpid())) own = ReadOwnIdentity();
  return own;
}

std::string IdentityText(const ProcessIdentity& identity) {
  return "machine=" + identity.machineId + " boot=" + identity.bootId +
         " pid=" + std::to_string(identity.pid) +
         " start=" + std::to_string(identity.startTicks);
}

bool ParseIdentity(std::string_view text, ProcessIdentity* identity) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  constexpr std::string_view kKeys[] = {"machine=", "boot=", "pid=", "start="};
  std::string_view values[4];
  for (int i = 0; i < 4; ++i) {
    if (text.substr(0, kKeys[i].size()) != kKeys[i]) return false;
    text.remove_prefix(kKeys[i].size());
    size_t blank = text.find(' ');
    if ((blank == std::string_view::npos) != (i == 3)) return false;
    values[i] = text.substr(0, blank);
    text.remove_prefix(i == 3 ? text.size() : blank + 1);
  }
  // A host without a machine id writes an empty one; nothing else may be empty.
  if (!values[0].empty() && !IsHex(values[0])) return false;
  if (!IsHex(values[1])) return false;
  if (!ParseDecimal(values[2], &identity->pid) || identity->pid <= 0) return false;
  if (!ParseDecimal(values[3], &identity->startTicks)) return false;
  identity->machineId = std::string(values[0]);
  identity->bootId = std::string(values[1]);
  return true;
}

std::string IdentityFileNamePart(const ProcessIdentity& identity) {
  return identity.machineId + "-" + identity.bootId + "-" + std::to_string(identity.pid) + "-" +
         std::to_string(identity.startTicks);
}

bool ParseIdentityFileNamePart(std::string_view part, ProcessIdentity* identity) {
  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    size_t dash = part.find('-');
    if ((dash == std::string_view::npos) != (i == 3)) return false;
    fields[i] = part.substr(0, dash);
    part.remove_prefix(i == 3 ? part.size() : dash + 1);
  }
  if (!IsHex(fields[0]) || !IsHex(fields[1])) return false;
  if (!ParseDecimal(fields[2], &identity->pid) || identity->pid <= 0) return false;
  if (!ParseDecimal(fields[3], &identity->startTicks)) return false;
  identity->machineId = std::string(fields[0]);
  identity->bootId = std::string(fields[1]);
  return true;
}

bool IdentityIsStale(const ProcessIdentity& identity) {
  const ProcessIdentity& own = OwnIdentity();
  if (identity.machineId.empty() || identity.machineId != own.machineId) return false;
  if (identity.bootId != own.bootId) return true;
  if (identity.pid == own.pid) return identity.startTicks != own.startTicks;
  uint64_t ticks = 0;
  std::string stat = ReadSmallFile("/proc/" + std::to_string(identity.pid) + "/stat");
  if (!StartTicksOf(stat, &ticks)) {
    // A process that is there but hidden from this user (a /proc mounted
    // with hidepid) cannot be told apart from its writer: it is not stale.
    // No such process at all: its writer is gone.
    return !(kill(static_cast<pid_t>(identity.pid), 0) == 0 || errno == EPERM);
  }
  return ticks != identity.startTicks;
}

}  // namespace platform
