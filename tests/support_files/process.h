// Running a built program, or a peer such as crashmail, as a child process
// with a given working directory and environment, for whole-program tests.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
  int exitCode = -1;    // exit status, -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs `argv` in `cwd` with exactly `env` ("NAME=value" entries; PATH is
// added when missing), standard input empty, and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env);

// The path of a program built in this build folder ("netattach").
std::string BuiltProgram(const std::string& name);
