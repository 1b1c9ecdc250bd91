// The message composer: one file-attach message from a SEND line's values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "netmail/msg_header.h"
#include "support/fido_address.h"

namespace netmail {

struct Flavour {
  bool crash = false, hold = false, normal = false, direct = false, immediate = false;
};

// The flavours, in the order of the flags text and of the log lines.
struct FlavourEntry {
  std::string_view word;  // the SEND line's word, upper case
  bool Flavour::*flag;
  uint16_t attributeBit;  // 0: the flavour shows only in the flags line
  const char* flagsWord;  // appended to the flags line; empty for normal
  const char* logWord;    // in the "*" log line
};
inline constexpr FlavourEntry kFlavours[] = {
    {"CRASH", &Flavour::crash, kMsgCrash, " CRA", "Crash"},
    {"HOLD", &Flavour::hold, kMsgHold, " HLD", "Hold"},
    {"DIRECT", &Flavour::direct, 0, " DIR", "Direct"},
    {"IMMEDIATE", &Flavour::immediate, 0, " IMM", "Immediate"},
    {"NORMAL", &Flavour::normal, 0, "", "Normal"},
};
// The flavour of a word that names none.
inline constexpr bool Flavour::*kDefaultFlavour = &Flavour::normal;

// The seven bytes "   " CP437 corner, two horizontal lines, blank.
constexpr char LogBranchPrefix[] = "   \xC0\xC4\xC4 ";

// The start of the program-identifier kludge line (byte 1 and
// ProgramIdText). The composer writes it, then " " and the version, into
// every message; the folder scan knows the program's own messages by it, so
// the one cannot change without the other.
std::string ProgramIdLineStart();

// Writes message `number` (or the next free number above it) attaching
// `filePath` (subject cut to 71), with the template `templateArgument` ("@"
// and a list file, a template file, or empty). Returns the number used; 0
// when nothing was written: no number up to 65535 was free (language string
// 10 shown and logged with "!"), or the template or its list could not be
// read (templateUnreadable set, the path reported). The message file is
// written whole under a name no entry held (WriteNewMessage); a number taken
// since the folder scan is passed over. The message is reported on screen
// and in the log once it is in place. Uses MsgHeader and MessageText. I/O
// failures of the message are a fatal stop, which leaves no part of it
// behind.
uint16_t ComposeMessage(uint16_t number, const Flavour& flavour, const support::FidoAddress& dest,
                        const support::FidoAddress& orig, std::string_view domainSuffix,
                        std::string_view filePath, std::string_view templateArgument);

// Forgets what the composer keeps from one message to the next: the time
// zone variable, read once a run (for tests, which change it).
void ResetComposer();

}  // namespace netmail
