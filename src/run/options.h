// The command line. A run takes no arguments; the few options only print
// fixed English texts (like the start-up texts before the language file is
// loaded) and end the program before anything of the run is touched.
#pragma once

#include <string>
#include <vector>

namespace run {

// sysexits.h's EX_USAGE: an argument that is not an option of the program.
constexpr int kUsageExitCode = 64;

// What the command line asks for.
enum class OptionRequest {
  Run,      // no arguments: one run, exactly as without options
  Version,  // --version
  Help,     // --help
  Check,    // --check: the configuration explained, nothing changed
  PurgeSent,  // --purge-sent: a run that deletes what sent messages' KFS and K/S ask
  Unknown,  // anything else, or more than one argument
};

// The request of `args` (the arguments after the program's own name).
OptionRequest RequestOf(const std::vector<std::string>& args);

// The version line: ProgramName, a blank and VersionText.
// REQUIRES: the program key is installed.
std::string VersionLine();

// The usage line for the command `command` (the name it was started by).
std::string UsageLine(const std::string& command);

// The whole help text: usage, options, the files read from the current
// directory, the environment variables and the exit codes.
// REQUIRES: the program key is installed.
std::string HelpText(const std::string& command);

// Handles the command line `argc`/`argv` of main. Returns true when the
// program is to run (no arguments). Otherwise does what the option asks for
// (prints a text, the usage on standard error for an unknown one; --check
// runs RunCheck, --purge-sent runs RunProgram(RunKind::kPurgeSent)), sets
// `*exitCode` (0, kUsageExitCode, the check's or the purge's code) and
// returns false; nothing else is done then.
bool HandleCommandLine(int argc, const char* const* argv, int* exitCode);

}  // namespace run
