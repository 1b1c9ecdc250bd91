// A temporary host folder for one test: mapped as drive C (so "C:\\" is its
// root), made the working directory, with the screen model cleared, what the
// host layer learnt of the host forgotten (platform::ResetState) and the
// program key installed. Tests reset the run state they use themselves
// (ResetRunState, or below the run the reset of their layer). Removed with
// everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The host path of `relative` (a "/"-separated path below the root).
  std::string Host(std::string_view relative = "") const;

  void MakeDir(std::string_view relative) const;
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

  // Copies the built English language file into the root and loads it with
  // the program's keys and fixed-text key installed.
  void UseLanguageFile() const;

 private:
  std::string root_;
  std::string oldCwd_;
};

// The built English language file's path.
std::string BuiltLanguageFile();

// `lines` joined as a DOS text file: each line ends in CR LF.
std::string DosText(const std::vector<std::string>& lines);
