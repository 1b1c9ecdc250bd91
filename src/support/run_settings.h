// The run-wide settings of one run, filled by the configuration passes and
// read by every subsystem.
#pragma once

#include <cstdint>
#include <string>

namespace support {

enum class MailerKind : uint8_t { FrontDoor = 0, InterMail = 1, None = 2 };

constexpr size_t kFolderPathMax = 40;  // netmailDir, semaphoreDir
constexpr size_t kTimeZoneMax = 3;

struct RunSettings {
  std::string netmailDir;  // netmail folder, full path with "\\", at most 40; empty before NETMAIL
  std::string semaphoreDir;   // semaphore folder with "\\", at most 40; empty: current directory
  std::string logFile;        // expanded log path; meaningful when logEnabled
  bool logEnabled = false;    // a LOGFILE line was read and the log has not failed
  std::string timeZone;       // TIMEZONE value, at most 3 upper-case characters
  bool createSemaphores = false;          // a CREATESEM line was read
  MailerKind mailerKind = MailerKind::None;  // from the environment, FRONTDOOR, INTERMAIL
};

extern RunSettings settings;

}  // namespace support
