/*
 * Gives whole-program tests plain access to the host side: file contents, message names, one
 * environment variable and a substring check.
 */
#include "support_files/host_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

std::string ReadHostFile(const std::string& path) {
  std::string content;
  // Binary mode hands over the bytes as they are, including CR LF.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  std::fclose(file);
  return content;
}

std::set<std::string> MessageNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The comparison is case-sensitive, so "1.MSG" would not be listed.
    if (name.ends_with(".msg")) names.insert(name);
  }
  return names;
}

std::string ExpectedIdSource() {
  const char* source = std::getenv("NETATTACH_EXPECTED_ID_SOURCE");
  // A std::string must not be built from a null pointer, so an unset variable becomes "".
  return source == nullptr ? "" : source;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
