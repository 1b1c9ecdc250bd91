// The activity log as lines, for tests that look for one event in it, and
// texts the program shows as patterns that match them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of `log` without their CR LF; a last line without one is kept.
std::vector<std::string> SplitLogLines(std::string_view log);

// `text` as a death test's regular expression that matches it literally.
std::string Literally(const std::string& text);
