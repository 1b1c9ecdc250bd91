// The command line: the option table, the fixed English texts the options
// print, and the one decision main takes before a run.
#include "run/options.h"

#include <cstdio>
#include <string_view>

#include "run/check.h"
#include "run/startup.h"
#include "support/hidden_text.h"
#include "support/language.h"

namespace run {

namespace {

// One option of the program: its spelling, what it asks for and the line
// that describes it in the help text.
struct OptionEntry {
  std::string_view name;
  OptionRequest request;
  std::string_view description;
};

// The order here is the order in the usage line and the help text. A new row also needs its case
// in HandleCommandLine: without one it would reach the default branch and be refused as "one
// option at a time", since RefusalText finds its name known.
constexpr OptionEntry kOptions[] = {
    {"--check", OptionRequest::Check,
     "explain the configuration and the next run; change nothing"},
    {"--help", OptionRequest::Help, "print this text and exit"},
    {"--purge-sent", OptionRequest::PurgeSent,
     "delete what sent messages' KFS and K/S ask: the file, the message"},
    {"--version", OptionRequest::Version, "print the program name and version and exit"},
};

// Column where the descriptions of the help text's lists begin.
constexpr size_t kDescriptionColumn = 20;

// "  name" padded to the description column, then the description.
std::string ListLine(std::string_view name, std::string_view description) {
  std::string line = "  " + std::string(name);
  // The description starts at index 20, counted from 0: "  --check" has 9 characters and gets 11
  // blanks. A name too long for the column still gets one blank, which pushes its description to
  // the right. An empty name gives 20 blanks in all, which is how HelpText continues a description
  // on the next line.
  line += line.size() + 1 < kDescriptionColumn ? std::string(kDescriptionColumn - line.size(), ' ')
                                               : std::string(" ");
  return line + std::string(description) + "\n";
}

// The last part of `path`: the name the program was started by.
std::string CommandName(const char* path) {
  // A null `path` becomes an empty view here, because building a string_view from a null pointer
  // is undefined.
  const std::string_view text = path == nullptr ? std::string_view() : path;
  const size_t slash = text.rfind('/');
  // "/usr/bin/netattach" has its last slash at index 8, so the name starts at 9. Without a slash
  // the whole text is the name.
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// Why `args` are refused: the first one that is not an option, or that there
// is more than one.
std::string RefusalText(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Each argument is tested as if it stood alone, so that the count cannot make it Unknown.
    // "--help -x" therefore names "-x", while "--help --version" passes the loop and gets the text
    // about one option at a time.
    if (RequestOf({arg}) == OptionRequest::Unknown) return "unknown argument \"" + arg + "\"";
  }
  return "one option at a time";
}

}  // namespace

// The count is settled before the table is searched, so even the same option given twice is
// Unknown. A name must match whole and in the same case: "--Check" and "--che" are both refused.
OptionRequest RequestOf(const std::vector<std::string>& args) {
  if (args.empty()) return OptionRequest::Run;
  if (args.size() > 1) return OptionRequest::Unknown;
  for (const OptionEntry& option : kOptions) {
    if (args[0] == option.name) return option.request;
  }
  return OptionRequest::Unknown;
}

std::string VersionLine() {
  return support::RevealHiddenText(support::ProgramName) + " " +
         support::RevealHiddenText(support::VersionText) + "\n";
}

std::string UsageLine(const std::string& command) {
  std::string line = "Usage: " + command + " [";
  for (const OptionEntry& option : kOptions) {
    // `option` refers to the table's own row, so its address tells the first row from the others.
    // For the command "netattach" the result is "Usage: netattach [--check | --help | --purge-sent
    // | --version]".
    if (&option != &kOptions[0]) line += " | ";
    line += option.name;
  }
  return line + "]\n";
}

std::string HelpText(const std::string& command) {
  const std::string config = support::RevealHiddenText(support::ConfigFileName);
  std::string text = VersionLine();
  text +=
      "Writes a file-attach netmail message into the netmail folder for every\n"
      "file of the configuration's SEND directories that no pending message of\n"
      "its own attaches yet. Without arguments it does one such run.\n\n";
  text += UsageLine(command);
  text += "\nOptions:\n";
  for (const OptionEntry& option : kOptions) text += ListLine(option.name, option.description);
  text += "\nFiles read from the current directory:\n";
  text += ListLine(config, "the configuration");
  text += ListLine(support::kLanguageFileName, "the language file");
  text += "\nEnvironment:\n";
  text += ListLine("NETATTACH_DRIVES", "the drive map, for example 'C=/srv/fido;D=/mnt/files'");
  text += ListLine("", "(unset or empty: C=/)");
  text += ListLine("FD, FDOPT", "choose FrontDoor when " + config + " names no mailer");
  text += ListLine("IM, IMOPT", "choose InterMail (over FD and FDOPT)");
  text += ListLine("TASK", "task number 1 to 255: the scan semaphore's extension");
  text += ListLine(support::RevealHiddenText(support::TimeZoneVariable),
                   "when set, every message gets a time-zone line with its value");
  // These codes are literal text that nothing ties to the constants and return values they
  // describe, such as kUsageExitCode; a code changed elsewhere must be changed here by hand.
  text += "\nExit codes:\n";
  text += ListLine("0", "every orderly end, also a missing language file,");
  text += ListLine("", "configuration file or netmail folder (the output says which)");
  text += ListLine("1", "a malformed drive map, or a working directory outside");
  text += ListLine("", "every mapped drive");
  text += ListLine("2, 3, 4, 5, 6", "a fatal stop: a file operation failed (file not found, path");
  text += ListLine("", "not found, too many open files, access denied, invalid handle);");
  text += ListLine("", "standard error and the log name the operation and the file");
  text += ListLine("8", "a fatal stop: not enough memory");
  text += ListLine("31", "a fatal stop: a host error with no closer DOS code");
  text += ListLine("80", "a fatal stop: file exists");
  text += ListLine("100, 101", "a fatal stop: disk read error, disk write error");
  text += ListLine("64", "an argument that is not an option");
  text += ListLine("66", "--check: a run would stop (no configuration file, an unusable");
  text += ListLine("", "language file, a missing netmail folder)");
  text += ListLine("75", "--check: a mailer semaphore is stuck (over an hour old),");
  text += ListLine("", "so every run gives up until it is removed");
  text += ListLine("78", "--check: the configuration has a finding");
  text += ListLine("129-131, 143", "stopped by SIGHUP, SIGINT, SIGQUIT or SIGTERM");
  text += "--purge-sent ends with the codes of a run.\n";
  text += "\nSee netattach(1).\n";
  return text;
}

bool HandleCommandLine(int argc, const char* const* argv, int* exitCode) {
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const OptionRequest request = RequestOf(args);
  // Leaves before `*exitCode` is written, so for a run the caller's value stays as it was.
  if (request == OptionRequest::Run) return true;

  // The texts need the hidden program name; the run installs the same key.
  support::InstallProgramKey(support::ProgramKey);
  const std::string command = CommandName(argc > 0 ? argv[0] : nullptr);
  *exitCode = 0;
  switch (request) {
    case OptionRequest::Version:
      std::fputs(VersionLine().c_str(), stdout);
      break;
    case OptionRequest::Help:
      std::fputs(HelpText(command).c_str(), stdout);
      break;
    case OptionRequest::Check:
      *exitCode = RunCheck();
      break;
    case OptionRequest::PurgeSent:
      *exitCode = RunProgram(RunKind::kPurgeSent);
      break;
    default:
      // The refusal, the usage line and the hint go out in one call to standard error, leaving
      // standard output empty. The user's argument is passed as a value for %s and not as part of
      // the format, so a percent sign in it is printed as it is.
      std::fprintf(
          stderr, "%s: %s\n%s'%s --help' lists the files, the environment and the exit codes.\n",
          command.c_str(), RefusalText(args).c_str(), UsageLine(command).c_str(), command.c_str());
      *exitCode = kUsageExitCode;
      break;
  }
  return false;
}

}  // namespace run
