// The mailers the program can work beside, one row each: everything that
// names a mailer (its configuration keyword, the environment variables that
// announce it, its semaphore prefixes) stands here and nowhere else, and the
// semaphore file names follow the prefix.
#pragma once

#include <string_view>

#include "support/run_settings.h"

namespace mailer {

struct MailerEntry {
  support::MailerKind kind;
  std::string_view name;               // as a person writes it, for texts that name it
  std::string_view keyword;            // configuration line that selects it
  std::string_view variables[2];       // set and not empty: the mailer runs here; the last wins
  std::string_view prefix;             // of every semaphore the two sides share
  std::string_view rescanPrefixes[2];  // each + kRescanSemaphore asks for a rescan
};

inline constexpr MailerEntry kMailers[] = {
    {support::MailerKind::FrontDoor, "FrontDoor", "FRONTDOOR", {"FD", "FDOPT"}, "FD", {"FD", "FM"}},
    {support::MailerKind::InterMail, "InterMail", "INTERMAIL", {"IM", "IMOPT"}, "IM", {"IM", "IE"}},
};

// The semaphore names after the prefix. The scan semaphore is followed by
// the task extension; the renumbering one is the mailer's, of any extension.
inline constexpr std::string_view kScanSemaphore = "SCAN.";
inline constexpr std::string_view kNoScanSemaphore = "NOSCAN.NOW";
inline constexpr std::string_view kRenumSemaphore = "RENUM.*";
inline constexpr std::string_view kRescanSemaphore = "RESCAN.NOW";

// The row of `kind`; nullptr for MailerKind::None.
inline const MailerEntry* MailerOf(support::MailerKind kind) {
  for (const MailerEntry& mailer : kMailers) {
    if (mailer.kind == kind) return &mailer;
  }
  return nullptr;
}

}  // namespace mailer
