/*
 * Splits log text at CR LF and escapes text for use in a regular expression.
 */
#include "support_files/log_lines.h"

std::vector<std::string> SplitLogLines(std::string_view log) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string_view::npos) end = log.size();
    lines.emplace_back(log.substr(start, end - start));
    // May step past the end after an unfinished last line; the loop condition then stops before
    // substr is called.
    start = end + 2;
  }
  return lines;
}

std::string Literally(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}
