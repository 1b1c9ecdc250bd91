// What a folder tree holds, for whole-program tests that must show a run or
// an option left it byte for byte as it was.
#pragma once

#include <map>
#include <string>

// Every entry below `root`: its relative path, then its kind, mode, size and
// (for a plain file) bytes.
std::map<std::string, std::string> Snapshot(const std::string& root);

// The entries that differ between two snapshots, one "removed", "changed" or
// "added" and the name a line; empty when none.
std::string Changes(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after);
