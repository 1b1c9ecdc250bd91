// Paths refused by the link rule (see platform::DosPathFollowsLinkRule):
// each is shown and logged once a run, with the link met and its owner, so
// that the sysop learns what to mend (chown -h, or run as the tree's owner).
#pragma once

#include <string>
#include <string_view>

namespace support {

// Returns true iff `path` leads through a link the link rule refuses. A
// refusal is shown and logged with `mark`, string 70, the path and the link
// with its owner; a path already reported in this run is not reported again.
bool RefusedLink(char mark, std::string_view path);

// RefusedLink for a file of a folder that has just passed it (see
// platform::DosFileFollowsLinkRule).
bool RefusedFileLink(char mark, std::string_view path);

// The text RefusedLink shows for the last refusal of `path`: string 70, the
// path quoted, and the link with its owner.
std::string LinkRefusedText(std::string_view path);

// Forgets the paths reported, for the next run.
void ResetLinkRefusals();

}  // namespace support
