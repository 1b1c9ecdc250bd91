// `--check`: the configuration explained line by line, its findings, and
// what a run would do now, from the run's own readers and scan, read-only.
#include "run/check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mailer/mailers.h"
#include "mailer/semaphores.h"
#include "netmail/composer.h"
#include "netmail/folder_scan.h"
#include "netmail/send_job.h"
#include "netmail/templates.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "run/config.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "support/fido_address.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/multitasker.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/text.h"
#include "support/text_file.h"

namespace {

// What the check has found so far.
struct CheckState {
  int findings = 0;       // warnings: faults of the configuration
  int notes = 0;          // facts of the moment, no fault
  bool runStops = false;  // a run would stop before it sends anything
  bool netmailUnusable = false;  // the first NETMAIL line's folder is missing or too long
  std::set<std::string> unnamedNoted;  // files DOS cannot name, noted once like a run's report
};
CheckState check;

// A DOS text (code page 437) as the UTF-8 the lines are printed in.
std::string Dos(std::string_view text) { return platform::Cp437ToUtf8(text); }

// A host path or the drive map as the console shows it: no control
// character or broken UTF-8 reaches the terminal.
std::string Shown(std::string_view host) { return platform::Utf8Shown(host); }

void Line(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

void Warn(const std::string& text) {
  Line("  warning: " + text);
  ++check.findings;
}

void Note(const std::string& text) {
  Line("  note: " + text);
  ++check.notes;
}

// The edit distance of `a` and `b` where a letter left out, added, changed or
// two neighbours swapped each count one (SNED is one from SEND).
size_t LetterDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The keyword without the blank "SEND " is compared with.
std::string_view KeywordName(std::string_view keyword) {
  while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
  return keyword;
}

// A comment line that a sysop most likely meant as a keyword line: its first
// word (up to a blank or TAB) is a keyword misspelt by one letter (two for
// keywords of six letters and more, so that a comment beginning with "SEE"
// is not taken for SEND), or a keyword that begins after blanks.
void CheckCommentLine(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  if (start > 0) {
    const std::string_view keyword = LineKeyword(line.substr(start));
    if (!keyword.empty()) {
      Warn("the keyword " + std::string(KeywordName(keyword)) +
           " does not begin in column 1, so the line is a comment");
      return;
    }
  }
  if (start > 0) return;
  const size_t end = line.find_first_of(" \t");
  const std::string word = UpperCase(line.substr(0, end));
  if (word.empty()) return;
  for (std::string_view keyword : ConfigurationKeywords()) {
    const std::string_view name = KeywordName(keyword);
    const size_t most = name.size() < 6 ? 1 : 2;
    if (LetterDistance(word, name) > most) continue;
    if (word == name) {
      Warn(std::string(name) + " is not followed by a blank, so the line is a comment");
    } else {
      Warn("\"" + Dos(word) + "\" looks like the keyword " + std::string(name) +
           ", but the line is a comment");
    }
    return;
  }
}

enum class PathKind { kFolder, kFile };

// The DOS path `full` (expanded, without a trailing backslash but for a root)
// cut before its component number `count` (0: the drive root alone).
std::string PathPrefix(const std::string& full, size_t count) {
  size_t end = 3;
  for (size_t i = 0; i < count; ++i) {
    const size_t next = full.find('\\', end);
    end = next == std::string::npos ? full.size() : next + 1;
  }
  std::string prefix = full.substr(0, end);
  if (prefix.size() > 3 && prefix.back() == '\\') prefix.pop_back();
  return prefix;
}

// The components of the expanded DOS path `full` after its root.
std::vector<std::string> Components(const std::string& full) {
  std::vector<std::string> parts;
  size_t start = 3;
  while (start < full.size()) {
    size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    if (end > start) parts.push_back(full.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Prints the host path behind `dosPath` and whether it is there as a `kind`;
// for a folder missing on the way, the deepest folder that is there and the
// name it lacks. Returns true iff it is there as that kind.
bool DescribePath(const std::string& dosPath, PathKind kind) {
  std::string full = platform::FullPath(dosPath);
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  if (!platform::DriveMapped(full[0])) {
    Line("  " + Dos(full) + ": drive " + full.substr(0, 2) + " is not in the drive map");
    return false;
  }
  std::string host;
  int error = 0;
  if (platform::ResolveHostPath(full, &host, &error)) {
    const bool folder = platform::DosIsDirectory(full);
    const bool file = !folder && FileExists(full);
    const char* state = folder ? "a folder" : file ? "a file" : "not there";
    Line("  " + Dos(full) + " is " + Shown(host) + ", " + state);
    return kind == PathKind::kFolder ? folder : file;
  }
  const std::vector<std::string> parts = Components(full);
  size_t there = 0;
  while (there < parts.size() && platform::DosIsDirectory(PathPrefix(full, there + 1))) ++there;
  std::string parent;
  platform::ResolveHostPath(PathPrefix(full, there), &parent, &error);
  Line("  " + Dos(full) + " is not there: " + Shown(parent) + " holds no folder " +
       Dos(there < parts.size() ? parts[there] : ""));
  return false;
}

// The folders and file names of a path shared with a DOS mailer (the netmail,
// semaphore and SEND folders, which the messages and their subjects name)
// must be names DOS can write.
void CheckDosNames(const std::string& dosPath) {
  for (const std::string& part : Components(platform::FullPath(dosPath))) {
    if (!platform::IsValid83Name(part)) {
      Warn("DOS cannot name the folder " + Dos(part) + " (not an 8.3 name); a DOS mailer sees "
           "another name");
    }
  }
}

void CheckLength(const std::string& what, const std::string& dosPath, size_t limit) {
  std::string full = platform::FullPath(dosPath);
  if (full.size() > limit) {
    Warn(what + " has " + IntToText(static_cast<int32_t>(full.size())) +
         " characters as a full path, more than " + IntToText(static_cast<int32_t>(limit)));
  }
}

std::string FlavourName(const Flavour& flavour) {
  for (const FlavourEntry& entry : kFlavours) {
    if (flavour.*entry.flag) return LowerCase(entry.logWord);
  }
  return {};
}

// Whether `word` (any case) is one of the flavour words.
bool IsFlavourWord(std::string_view word) {
  const std::string upper = UpperCase(word);
  for (const FlavourEntry& entry : kFlavours) {
    if (upper == entry.word) return true;
  }
  return false;
}

// The mailer row whose configuration keyword is `keyword`; nullptr for none.
const MailerEntry* MailerNamed(std::string_view keyword) {
  for (const MailerEntry& mailer : kMailers) {
    if (mailer.keyword == keyword) return &mailer;
  }
  return nullptr;
}

std::string MailerName(MailerKind kind) {
  const MailerEntry* mailer = MailerOf(kind);
  return mailer != nullptr ? std::string(mailer->name) : "none";
}

// Pass 1 of a run, without opening the log: the mailer, the semaphores.
void ReadSettings(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const std::string_view keyword = LineKeyword(line);
    if (const MailerEntry* mailer = MailerNamed(keyword)) settings.mailerKind = mailer->kind;
    if (keyword == "CREATESEM") settings.createSemaphores = true;
    if (keyword == "SEMAPHORE") {
      const std::string dir = ExpandPath(EnsureBackslash(KeywordLineValue(line, keyword)));
      if (dir.size() <= kFolderPathMax) settings.semaphoreDir = dir;
    }
  }
}

// Pass 2 of a run: whether a SEND folder, up to the first that holds a file,
// gives work.
bool FindWork(const std::vector<std::string>& lines) {
  std::string netmailDir;
  for (const std::string& line : lines) {
    const std::string_view keyword = LineKeyword(line);
    if (keyword == "NETMAIL" && netmailDir.empty()) {
      netmailDir = EnsureBackslash(ExpandPath(KeywordLineValue(line, keyword)));
    }
    if (keyword != "SEND ") continue;
    const std::array<std::string, 6> words = SplitSendLine(line);
    const std::string dir = EnsureBackslash(ExpandPath(words[0]));
    int error = 0;
    if (DirExists(dir) && !IsProgramFolder(dir, netmailDir) &&
        !SendFolderPaths(words[0], &error).empty()) {
      return true;
    }
  }
  return false;
}

void CheckAddress(const char* role, const std::string& word) {
  if (word.empty()) {
    Warn("no " + std::string(role) + " address");
  } else if (word.find(':') == std::string::npos) {
    Warn("the " + std::string(role) + " address " + Dos(word) + " has no zone; it is read as " +
         FormatFidoAddress(ParseFidoAddress(word), ParseFidoAddress(word).point != 0));
  }
}

std::string AddressText(const std::string& word) {
  const FidoAddress address = ParseFidoAddress(word);
  return FormatFidoAddress(address, address.point != 0);
}

// One SEND line after `prefix`: its parts, the host paths behind them, and
// its findings.
void CheckSendLine(const std::string& prefix, const std::string& line, bool netmailSeen) {
  const std::array<std::string, 6> words = SplitSendLine(line);
  const std::string dir = EnsureBackslash(ExpandPath(words[0]));
  const std::string& argument = words[5];
  std::string templateText = "no template";
  if (!argument.empty() && argument[0] == '@') {
    templateText = "template list " + Dos(argument.substr(1));
  } else if (!argument.empty()) {
    templateText = "template " + Dos(TrimBlanks(ExpandPath(argument)));
  }
  Line(prefix + "SEND folder " + Dos(dir) + ", from " + AddressText(words[1]) + " to " +
       AddressText(words[2]) + ", " + FlavourName(ParseFlavour(words[3])) + ", domain " +
       (words[4].empty() ? std::string("none") : Dos(words[4])) + ", " + templateText);

  if (line.find('\t') != std::string::npos) {
    Warn("a TAB is part of a word; separate the words of a SEND line by blanks");
  }
  if (!netmailSeen) Warn("the line stands above the NETMAIL line; a run skips it");

  CheckLength("the SEND folder", words[0], kExpandedPathMax);
  const bool folderThere = DescribePath(dir, PathKind::kFolder);
  if (!folderThere) Warn("the SEND folder is missing");
  int listError = 0;
  const std::vector<std::string> paths =
      folderThere ? SendFolderPaths(words[0], &listError) : std::vector<std::string>();
  if (listError != 0) {
    Warn("the SEND folder cannot be read (" + std::string(platform::DosErrorText(listError)) +
         "); a run reports it and sends nothing from it");
  }
  CheckDosNames(dir);
  if (folderThere && IsProgramFolder(dir, settings.netmailDir)) {
    Warn("the SEND folder is the netmail or the semaphore folder; a run skips it");
  }

  CheckAddress("origin", words[1]);
  CheckAddress("destination", words[2]);
  if (!IsFlavourWord(words[3])) {
    Warn(words[3].empty() ? std::string("no flavour word; the messages are normal")
                          : "the flavour " + Dos(words[3]) +
                                " is none of CRASH, HOLD, DIRECT, IMMEDIATE, NORMAL; it counts as "
                                "normal");
  }
  if (!words[4].empty() && words[4].find('@') == std::string::npos) {
    Warn("the domain " + Dos(words[4]) +
         " has no \"@\"; it is written after the origin address in the MSGID line as it is");
  }

  if (!argument.empty() && argument[0] == '@') {
    const std::string list = argument.substr(1);
    CheckLength("the template list", list, kExpandedPathMax);
    if (!DescribePath(list, PathKind::kFile)) {
      Warn("the template list is missing; the messages get no text");
    } else if (folderThere) {
      for (const std::string& path : paths) {
        const std::string chosen = SelectTemplate(argument, path);
        const std::string name = FileNamePart(path);
        if (chosen.empty()) {
          Line("  the list gives " + Dos(name) + " no template");
          continue;
        }
        Line("  the list gives " + Dos(name) + " the template " + Dos(chosen));
        if (!DescribePath(chosen, PathKind::kFile)) {
          Warn("the template " + Dos(chosen) + " is missing; " + Dos(name) + " gets no text");
        }
      }
    }
  } else if (!argument.empty()) {
    const std::string name = TrimBlanks(ExpandPath(argument));
    CheckLength("the template", argument, kExpandedPathMax);
    if (!DescribePath(name, PathKind::kFile)) {
      Warn("the template is missing; the messages get no text");
    }
  }

  std::vector<std::string> unnamed;
  int error = 0;
  if (folderThere && platform::DosUnlistedFiles(dir, &unnamed, &error)) {
    for (const std::string& name : unnamed) {
      if (!check.unnamedNoted.insert(dir + name).second) continue;
      Note("DOS cannot name the file " + Dos(dir + name) + "; it is never sent");
    }
  }
}

// One line of the configuration file, numbered from 1.
void CheckLine(size_t number, const std::string& line, bool* netmailSeen) {
  const std::string_view keyword = LineKeyword(line);
  const std::string prefix = "line " + IntToText(static_cast<int32_t>(number)) + ": ";
  if (keyword.empty()) {
    Line(prefix + "comment");
    CheckCommentLine(line);
    return;
  }
  if (keyword == "SEND ") {
    CheckSendLine(prefix, line, *netmailSeen);
    return;
  }
  const std::string value = KeywordLineValue(line, keyword);
  if (keyword == "LOGFILE") {
    const std::string path = ExpandPath(value);
    Line(prefix + "LOGFILE " + Dos(path));
    CheckLength("the log file", value, kExpandedPathMax);
    DescribePath(path, PathKind::kFile);
    if (!DirExists(DirectoryPart(path))) {
      Warn("the log's folder is missing; a run goes on without a log");
    }
  } else if (const MailerEntry* mailer = MailerNamed(keyword)) {
    Line(prefix + std::string(keyword) + ": the mailer is " + MailerName(mailer->kind));
  } else if (keyword == "CREATESEM") {
    Line(prefix + "CREATESEM: a run raises its own semaphores while it works");
    if (settings.mailerKind == MailerKind::None) {
      Warn("no mailer is named (FRONTDOOR, INTERMAIL or the environment), so no semaphore "
           "is raised");
    }
  } else if (keyword == "SEMAPHORE") {
    const std::string dir = ExpandPath(EnsureBackslash(value));
    Line(prefix + "SEMAPHORE " + Dos(dir));
    if (dir.size() > kFolderPathMax) {
      Warn("the semaphore folder has " + IntToText(static_cast<int32_t>(dir.size())) +
           " characters, more than 40; a run refuses the line");
    }
    if (!DescribePath(dir, PathKind::kFolder)) Warn("the semaphore folder is missing");
    CheckDosNames(dir);
  } else if (keyword == "NETMAIL") {
    const std::string dir = EnsureBackslash(ExpandPath(value));
    Line(prefix + "NETMAIL " + Dos(dir));
    if (*netmailSeen) {
      Warn("a second NETMAIL line; a run ignores it");
      DescribePath(dir, PathKind::kFolder);
      return;
    }
    *netmailSeen = true;
    settings.netmailDir = dir;
    if (dir.size() > kFolderPathMax) {
      Warn("the netmail folder has " + IntToText(static_cast<int32_t>(dir.size())) +
           " characters, more than 40; a run stops as if it were missing");
      check.runStops = check.netmailUnusable = true;
    }
    if (!DescribePath(dir, PathKind::kFolder)) {
      Warn("the netmail folder is missing; a run stops here");
      check.runStops = check.netmailUnusable = true;
    }
    CheckDosNames(dir);
  } else if (keyword == "TIMEZONE") {
    Line(prefix + "TIMEZONE " + Dos(CutTo(value, kTimeZoneMax)));
  }
}

// What a run would do now over the SEND lines below the NETMAIL line: for
// each file, the subject of the message it would get or the pending message
// that attaches it already.
void CheckRunNow(const std::vector<std::string>& lines, bool workFound, bool netmailSeen) {
  Line("a run now:");
  if (check.runStops && !check.netmailUnusable) {
    Line("  stops at the language file; with a usable one it would do this:");
  }
  if (check.netmailUnusable) {
    Line("  stops: the netmail folder " + Dos(settings.netmailDir) + " is not usable");
    return;
  }
  if (!netmailSeen) {
    Warn("no NETMAIL line; a run sends nothing");
    return;
  }
  if (!workFound) {
    Line("  sends nothing: no SEND folder holds a file");
    return;
  }
  const std::string busy = MailerSemaphoreSetNow();
  if (!busy.empty()) {
    Note("the mailer's semaphore " + Dos(busy) +
         " is set; a run would wait for it, about 30 s at most, and send nothing if it stays");
  }
  SurveyNetmailFolder();
  Line("  " + Dos(settings.netmailDir) + " holds " + IntToText(folderScan.MsgFileCount) +
       " messages, the highest " + IntToText(folderScan.HighestMsgNumber) + ", " +
       IntToText(static_cast<int32_t>(folderScan.PendingAttachList.size())) + " pending file attaches");
  bool netmailPassed = false;
  for (const std::string& line : lines) {
    const std::string_view keyword = LineKeyword(line);
    if (keyword == "NETMAIL") netmailPassed = true;
    if (keyword != "SEND " || !netmailPassed) continue;
    const std::array<std::string, 6> words = SplitSendLine(line);
    const std::string dir = EnsureBackslash(ExpandPath(words[0]));
    if (!DirExists(dir) || IsProgramFolder(dir, settings.netmailDir)) continue;
    int error = 0;
    for (const std::string& path : SendFolderPaths(words[0], &error)) {
      if (path.size() > kSubjectMax) {
        Warn(Dos(path) + " has more than 71 characters; a run does not attach it");
        continue;
      }
      // The run's own test decides; the list then gives the message's number.
      if (IsPendingAttach(path)) {
        const auto pending = std::find(folderScan.PendingAttachList.begin(), folderScan.PendingAttachList.end(), path);
        const uint16_t number = folderScan.PendingAttachNumbers[pending - folderScan.PendingAttachList.begin()];
        Line("  pending in " + IntToText(number) + ".MSG: " + Dos(path));
      } else {
        Line("  would attach " + Dos(path));
      }
    }
  }
}

}  // namespace

int RunCheck() {
  std::string error;
  if (!platform::InitDrives(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  InitUpperCaseTable();
  ReadDosVersion();
  DetectMultitasker();
  InstallProgramKey(ProgramKey);
  DetectShare();
  ResetRunState();
  check = CheckState();
  settings.mailerKind = MailerFromEnvironment();

  const std::string configName = RevealHiddenText(ConfigFileName);
  std::string cwdHost;
  int dosError = 0;
  const std::string cwd = platform::FullPath("");
  platform::ResolveHostPath(cwd, &cwdHost, &dosError);
  std::string map;
  if (!platform::HostEnv("NETATTACH_DRIVES", &map) || map.empty()) map = "C=/ (unset)";
  Line(RevealHiddenText(ProgramName) + " " + RevealHiddenText(VersionText) + ": checking " +
       configName + " in " + Shown(cwdHost) + " (" + Dos(cwd) + "), drive map " + Shown(map));
  if (settings.mailerKind != MailerKind::None) {
    Line("environment: the mailer is " + MailerName(settings.mailerKind));
  }
  const std::string zoneVariable = RevealHiddenText(TimeZoneVariable);
  if (!EnvValue(zoneVariable).empty()) {
    Line("environment: " + zoneVariable + " is " + EnvValue(zoneVariable) +
         ", so every message gets a time-zone line");
  }

  SetStringKeys(RevealHiddenText(FirstStringKey), RevealHiddenText(SecondStringKey));
  if (LoadStringIndex(kLanguageFileName)) {
    Line(std::string(kLanguageFileName) + ": the language file");
    // A file of an older build runs, but shows its missing texts in English.
    const int missing = FallbackStringCount();
    if (missing > 0) {
      const std::string why = ExtensionFault().empty()
                                  ? ""
                                  : " (its part for them is damaged: " + ExtensionFault() + ")";
      Note(std::string(kLanguageFileName) + " lacks " + IntToText(missing) +
           " of the texts from number " + IntToText(kStringCount) + " on" + why +
           "; they show in English, marked \"" + kFallbackMarker +
           "\". Compile it again from a current source");
    }
  } else {
    Line(std::string(kLanguageFileName) + ": cannot be used as the language file; a run stops");
    check.runStops = true;
  }

  if (!FileExists(configName)) {
    Line(configName + ": not there; a run stops");
    return kCheckStopExitCode;
  }
  TextFile file;
  if (!OpenTextFile(configName, &file, &dosError)) {
    Line(configName + ": cannot be read (DOS error " + IntToText(dosError) + "); a run stops");
    return kCheckStopExitCode;
  }
  std::vector<std::string> lines;
  for (std::string line; ReadTextLine(&file, &line);) lines.push_back(line);
  CloseTextFile(&file);

  ReadSettings(lines);
  const bool workFound = FindWork(lines);
  bool netmailSeen = false;
  for (size_t i = 0; i < lines.size(); ++i) CheckLine(i + 1, lines[i], &netmailSeen);
  CheckRunNow(lines, workFound, netmailSeen);

  const int code = check.runStops ? kCheckStopExitCode
                   : check.findings > 0 ? kCheckFindingExitCode
                                        : 0;
  Line(IntToText(check.findings) + (check.findings == 1 ? " finding, " : " findings, ") +
       IntToText(check.notes) + (check.notes == 1 ? " note" : " notes") +
       (check.runStops ? "; a run would stop" : "") + "; exit code " + IntToText(code));
  std::fflush(stdout);
  return code;
}
