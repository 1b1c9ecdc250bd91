// The message composer: one file-attach message from a SEND line's values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/fido_address.h"

struct Flavour {
  bool crash = false, hold = false, normal = false, direct = false, immediate = false;
};

constexpr size_t kAttachPathMax = 72;
constexpr size_t kSubjectMax = 71;

// The seven bytes "   " CP437 corner, two horizontal lines, blank.
constexpr char LogBranchPrefix[] = "   \xC0\xC4\xC4 ";

// Writes message `number` (or the next free number above it) attaching
// `filePath` (subject cut to 71), with the template `templateArgument` ("@"
// and a list file, a template file, or empty). Returns the number used; 0
// when no number up to 65535 was free (language string 10 shown and logged
// with "!", nothing written). The message file is written whole under a
// name no entry held (WriteNewMessage); a number taken since the folder scan
// is passed over. The message is reported on screen and in the log once it
// is in place. Uses MsgHeader and MessageText. I/O failures are a fatal
// stop, which leaves no part of the message behind.
uint16_t ComposeMessage(uint16_t number, const Flavour& flavour, const FidoAddress& dest,
                        const FidoAddress& orig, std::string_view domainSuffix,
                        std::string_view filePath, std::string_view templateArgument);
