// The run-wide settings and state of one run, set up by the main sequence
// and filled by the configuration passes.
#pragma once

#include <cstdint>
#include <string>

enum class MailerKind : uint8_t { FrontDoor = 0, InterMail = 1, None = 2 };

constexpr size_t kFolderPathMax = 40;  // netmailDir, semaphoreDir
constexpr size_t kTimeZoneMax = 3;

struct RunSettings {
  std::string netmailDir;     // netmail folder, full path with "\\", at most 40; empty before NETMAIL
  std::string semaphoreDir;   // semaphore folder with "\\", at most 40; empty: current directory
  std::string logFile;        // expanded log path; meaningful when logEnabled
  bool logEnabled = false;    // a LOGFILE line was read and the log has not failed
  std::string timeZone;       // TIMEZONE value, at most 3 upper-case characters
  bool createSemaphores = false;          // a CREATESEM line was read
  MailerKind mailerKind = MailerKind::None;  // from the environment, FRONTDOOR, INTERMAIL
};

extern RunSettings settings;

// Whether pass 2 found a SEND directory holding at least one file.
extern bool workFound;

// Puts every piece of run state of every subsystem back to its start value
// and (re)allocates the scan tables: the main sequence's step 7, and what
// each test calls first.
void ResetRunState();
