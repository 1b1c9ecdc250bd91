// The purge of sent messages: what the flags KFS (kill the file once sent)
// and K/S (kill the message once sent) ask of a mailer, done for a tosser
// that copies the file, sets the Sent bit and keeps both. A purge deletes
// files, so it acts only on a message that is one of the program's own
// (OwnMessageHeader and the identifier line), carries the Sent bit, and
// whose destination and whose file's host folder (by device and inode) are
// those of one SEND line of the configuration. Every other message, and
// every file of it, is left alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/fido_address.h"

namespace netmail {

// One SEND line as the purge compares with it.
struct PurgeTarget {
  support::FidoAddress destination;
  std::string folder;  // the SEND folder, a full DOS path
};

// What the purge does, or would do, with the file of one message it acts on.
enum class SentFileFate : uint8_t {
  kNotAsked,      // no KFS in the FLAGS line: the file is not the purge's
  kDelete,        // deleted (a plain file, or an allowed link itself)
  kGone,          // already gone (a purge ended between the two deletes)
  kChanged,       // kept: modified or changed (ctime) after the message was marked sent
  kUnfindable,    // kept: the subject, taken name by name with case respected, names no
                  // such file, so a Linux tosser cannot have sent it
  kAttached,      // kept: an own message without the Sent bit attaches it too
  kRefused,       // kept: a link the link rule refuses, or neither file nor link
  kUnknown,       // kept: the host could not tell what the entry is
  kDeleteFailed,  // kept: the delete failed
};

// One message the purge acts on.
struct SentPurgeItem {
  uint16_t number = 0;
  std::string subject;  // the attached file's DOS path, as the message gives it
  SentFileFate file = SentFileFate::kNotAsked;
  bool killSent = false;        // the Kill/Sent attribute bit
  bool messageDeleted = false;  // the purge deleted the message
  int error = 0;                // the DOS error of kUnknown, kDeleteFailed or the message's delete
};

// Returns true iff the fate of the item's file lets the message go when it
// asks for that (Kill/Sent): the file was deleted, was gone already, was
// changed since, or was not the purge's. A file kept for any other reason
// keeps its message, so that the next purge sees both again.
bool MessageMayGo(const SentPurgeItem& item);

// Why the file of `item` is kept, as the log line ends; empty for a file
// that is deleted, gone or not the purge's.
std::string SentFileKeptReason(const SentPurgeItem& item);

// What the purge did in one call.
struct SentPurgeResult {
  std::vector<SentPurgeItem> items;  // every message acted on, in ascending number
  uint32_t filesDeleted = 0;
  uint32_t messagesDeleted = 0;
};

// Reads every "*.MSG" of netmailDir and decides for each message the purge
// acts on; with `act`, deletes what the decision allows and reports each
// delete ("+", language strings 75 and 76) and each file kept (language
// string 77 with its reason; "?" for a refused entry, "+" for a changed
// file, else "!") and each message whose delete failed (77 with the
// message's name and the error, "!").
// Without `act` it changes nothing and reports nothing (--check). A file is
// deleted relative to its held folder (unlinkat) after a look that does not
// follow links (fstatat). A message that cannot be read is reported ("?",
// language string 34) when `act`, and left alone.
// REQUIRES: netmailDir ends in "\\"; the caller holds the folder lock and
// the semaphores when `act`.
SentPurgeResult PurgeSentMessages(const std::vector<PurgeTarget>& targets, bool act);

}  // namespace netmail
