/*
 * Turns a folder tree into a map from relative path to a string of mode, size and file bytes, so
 * that two states of the tree compare by plain string equality and the differences come out as
 * readable lines.
 */
#include "support_files/tree_snapshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    // The mode and size describe a symbolic link itself, while is_regular_file follows it, so a
    // link to a plain file also contributes its target's bytes.
    lstat(entry.path().c_str(), &info);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_size);
    if (entry.is_regular_file()) {
      FILE* file = std::fopen(entry.path().c_str(), "rb");
      char buffer[4096];
      size_t got;
      while (file != nullptr && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        state.append(buffer, got);
      }
      if (file != nullptr) std::fclose(file);
    }
    entries[fs::relative(entry.path(), root).string()] = state;
  }
  return entries;
}

std::string Changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [name, state] : before) {
    const auto found = after.find(name);
    if (found == after.end())
      changes += "removed " + name + "\n";
    else if (found->second != state)
      changes += "changed " + name + "\n";
  }
  // The first pass handled the names in both maps, so only membership matters here.
  for (const auto& [name, state] : after) {
    if (before.find(name) == before.end()) changes += "added " + name + "\n";
  }
  return changes;
}
