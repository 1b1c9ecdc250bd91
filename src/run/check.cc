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
#include "platform/link_rule.h"
#include "platform/process_identity.h"
#include "run/config.h"
#include "run/purge.h"
#include "run/run_state.h"
#include "support/environment_value.h"
#include "support/fido_address.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/multitasker.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/text.h"
#include "support/text_file.h"

namespace run {

namespace {

// The environment variable of the drive map, for the texts that name it.
const std::string kDriveMapVariable = "NETATTACH_DRIVES";

// What the check has found so far.
struct CheckState {
  int findings = 0;       // warnings: faults of the configuration
  int notes = 0;          // facts of the moment, no fault
  bool runStops = false;  // a run would stop before it sends anything
  bool netmailUnusable = false;  // the first NETMAIL line's folder is missing or too long
  bool pathMissing = false;      // a path the configuration names is not there
  int semaphoreExitCode = 0;     // ReportMailerSemaphores' code: a semaphore is stuck
  std::set<std::string> unnamedNoted;  // files DOS cannot name, noted once like a run's report
  std::set<std::string> lettersNoted;  // names with letters outside ASCII, noted once
};
CheckState check;

// A DOS text (code page 437) as the UTF-8 the lines are printed in.
std::string Dos(std::string_view text) { return platform::Cp437ToUtf8(text); }

// A DOS text as its bytes, those outside ASCII and the control characters
// written as \xNN: what a program that takes the bytes as they are sees.
std::string Bytes(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

// A line as read, each NUL byte shown as "?".
std::string RawLine(std::string_view text) {
  std::string shown(text);
  std::replace(shown.begin(), shown.end(), '\0', '?');
  return Dos(shown);
}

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

// A keyword as the texts name it.
std::string Kw(ConfigKeyword keyword) { return std::string(KeywordName(keyword)); }

std::string Number(size_t n) { return support::IntToText(static_cast<int32_t>(n)); }

// "1 message", "2 messages".
std::string Counted(size_t n, const std::string& thing) {
  return Number(n) + " " + thing + (n == 1 ? "" : "s");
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

// A comment line that a sysop most likely meant as a keyword line: its first
// word (up to a blank or TAB) is a keyword misspelt by one letter (two for
// keywords of six letters and more, so that a comment beginning with "SEE"
// is not taken for SEND), or a keyword that begins after blanks.
void CheckCommentLine(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  if (start > 0) {
    const ConfigKeyword keyword = LineKeyword(line.substr(start));
    if (keyword != ConfigKeyword::kComment) {
      Warn("the keyword " + std::string(KeywordName(keyword)) +
           " does not begin in column 1, so the line is a comment");
      return;
    }
  }
  if (start > 0) return;
  const size_t end = line.find_first_of(" \t");
  const std::string word = support::UpperCase(line.substr(0, end));
  if (word.empty()) return;
  for (const KeywordRow& row : KeywordRows()) {
    const std::string_view name = KeywordName(row.keyword);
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

// A path a run would refuse, since it leads through another user's link
// (see platform::DosPathFollowsLinkRule), is a finding with its mend.
void CheckLinkRule(const std::string& full) {
  platform::LinkRefusal refusal;
  if (platform::DosPathFollowsLinkRule(full, &refusal)) return;
  Warn(Dos(full) + " leads through another user's link " + platform::LinkRefusalText(refusal) +
       ", which a run refuses; mend: chown -h to root or to the user the runs are made as (chown "
       "-h root '" + refusal.link + "'), or run as the tree's owner");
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
  if (platform::HasWildcards(full)) {
    // A pattern names no one entry: a run finds no folder or file by it.
    Line("  " + Dos(full) + " is a file pattern, not a " +
         (kind == PathKind::kFolder ? "folder" : "file"));
    return false;
  }
  std::string host;
  int error = 0;
  if (platform::ResolveHostPath(full, &host, &error)) {
    const bool folder = platform::DosIsDirectory(full);
    const bool file = !folder && support::FileExists(full);
    const char* state = folder ? "a folder" : file ? "a file" : "not there";
    Line("  " + Dos(full) + " is " + Shown(host) + ", " + state);
    if (!folder && !file) check.pathMissing = true;
    CheckLinkRule(full);
    return kind == PathKind::kFolder ? folder : file;
  }
  check.pathMissing = true;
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

// Whether `text` holds a byte outside ASCII.
bool HasNationalLetters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

// A note, once a name, for a DOS path `dosName` of a SEND folder or file
// holding letters outside ASCII: the messages carry its code page 437 bytes.
void NoteNationalLetters(const std::string& dosName) {
  if (!HasNationalLetters(dosName) || !check.lettersNoted.insert(dosName).second) return;
  Note(Dos(dosName) + " has letters outside ASCII: the messages name it in code page 437, " +
       Bytes(dosName) + ", and a Linux tosser looks for that name, which is not the one on this "
       "host; use ASCII names, or read the messages with a DOS mailer");
}

std::string FlavourName(const netmail::Flavour& flavour) {
  for (const netmail::FlavourEntry& entry : netmail::kFlavours) {
    if (flavour.*entry.flag) return support::LowerCase(entry.logWord);
  }
  return {};
}

// Whether `word` (any case) is one of the flavour words.
bool IsFlavourWord(std::string_view word) {
  const std::string upper = support::UpperCase(word);
  for (const netmail::FlavourEntry& entry : netmail::kFlavours) {
    if (upper == entry.word) return true;
  }
  return false;
}

std::string MailerName(support::MailerKind kind) {
  const mailer::MailerEntry* mailer = mailer::MailerOf(kind);
  return mailer != nullptr ? std::string(mailer->name) : "none";
}

// A finding when a run as this user may not do `need` with `dosPath`,
// which is there: `what` says what the run would do.
void CheckUserMay(const std::string& dosPath, uint8_t need, const std::string& what) {
  if (platform::DosUserMay(dosPath, need)) return;
  // Each act asked of the host alone, so that the finding names what fails.
  const struct {
    uint8_t bit;
    const char* act;
  } kActs[] = {{platform::kMayRead, "read"},
               {platform::kMayWrite, "write"},
               {platform::kMaySearch, "search"}};
  std::vector<std::string> refused;
  for (const auto& [bit, act] : kActs) {
    if ((need & bit) != 0 && !platform::DosUserMay(dosPath, bit)) refused.push_back(act);
  }
  std::string acts;
  for (size_t i = 0; i < refused.size(); ++i) {
    acts += (i == 0 ? "" : i + 1 == refused.size() ? " or " : ", ") + refused[i];
  }
  Warn("this user may not " + acts + " " + Dos(dosPath) + ", so a run cannot " + what);
}

// A path value whose last character is a blank: the blank is part of the
// name, which is then another one than it looks.
void CheckTrailingBlank(const ConfigLine& line) {
  if (!line.value.empty() && line.value.back() == ' ') {
    Warn("the value ends with a blank, which a run keeps as part of the name");
  }
}

void CheckAddress(const char* role, const std::string& word) {
  if (word.empty()) {
    Warn("no " + std::string(role) + " address");
  } else if (support::IsAddressWord(word) && word.find(':') == std::string::npos) {
    Warn("the " + std::string(role) + " address " + Dos(word) + " has no zone; it is read as " +
         support::FormatFidoAddress(support::ParseFidoAddress(word),
                                    support::ParseFidoAddress(word).point != 0));
  }
}

// The address as the line's description shows it: a garbled word as written.
std::string AddressText(const std::string& word) {
  if (!support::IsAddressWord(word)) return Dos(word);
  const support::FidoAddress address = support::ParseFidoAddress(word);
  return support::FormatFidoAddress(address, address.point != 0);
}

// Why a run skips the SEND line of `job` for `refusal`, in plain words.
std::string RefusalReason(const netmail::SendJob& job, uint16_t refusal) {
  switch (refusal) {
    case netmail::kRefusedAboveNetmail:
      return "the line stands above the " + Kw(ConfigKeyword::kNetmail) + " line; a run skips it";
    case netmail::kRefusedLineCut:
      return "the line is longer than 255 characters and cut within its words; a run refuses it "
             "(line too long)";
    case netmail::kRefusedEmptyFolder:
      return "the line names no folder; a run refuses it rather than send its working folder";
    case netmail::kRefusedGarbledAddress:
      return "the address " + Dos(job.garbledAddress) +
             " is not zone:net/node[.point][@domain] in numbers that fit; a run refuses the line";
    case netmail::kRefusedProgramFolder:
      return "the " + Kw(ConfigKeyword::kSend) +
             " folder is the netmail or the semaphore folder; a run skips it";
    case netmail::kRefusedTemplateTooLong:
      return "the template has " + Number(job.templateName.size()) +
             " characters as a full path, more than " + Number(support::kExpandedPathMax) +
             "; a run refuses the line";
    case netmail::kRefusedFolderTooLong:
      return "the " + Kw(ConfigKeyword::kSend) + " folder has " +
             Number(job.expandedFolder.size()) +
             " characters as a full path, more than " + Number(support::kExpandedPathMax) +
             "; a run refuses the line";
  }
  return {};
}

// The template list of `job` and what it gives each file of the folder.
void CheckTemplateList(const netmail::SendJob& job, bool folderThere) {
  const std::string list = job.templateName.substr(1);
  const std::string full = platform::FullPath(list);
  if (full.size() > support::kExpandedPathMax) {
    Warn("the template list has " + Number(full.size()) + " characters as a full path, more than " +
         Number(support::kExpandedPathMax));
  }
  if (!DescribePath(list, PathKind::kFile) || !netmail::IsTemplateFile(list)) {
    Warn("the template list is missing; the messages get no text");
    return;
  }
  CheckUserMay(list, platform::kMayRead, "read the template list");
  if (!folderThere) return;
  int error = 0;
  for (const std::string& path : netmail::SendFolderPaths(job.words[0], &error)) {
    const std::string chosen = netmail::SelectTemplate(job.templateName, path);
    const std::string name = support::FileNamePart(path);
    if (chosen.empty()) {
      Line("  the list gives " + Dos(name) + " no template");
      continue;
    }
    Line("  the list gives " + Dos(name) + " the template " + Dos(chosen));
    if (!DescribePath(chosen, PathKind::kFile) || !netmail::IsTemplateFile(chosen)) {
      Warn("the template " + Dos(chosen) + " is missing; " + Dos(name) + " gets no text");
    } else {
      CheckUserMay(chosen, platform::kMayRead, "read the template " + Dos(chosen));
    }
  }
}

// One SEND line after `prefix`: its parts, the host paths behind them, and
// its findings, from its record.
void CheckSendLine(const std::string& prefix, const ConfigLine& line, const netmail::SendJob& job) {
  const std::array<std::string, 6>& words = job.words;
  const std::string& argument = job.templateName;
  std::string templateText = "no template";
  if (!argument.empty() && argument[0] == '@') {
    templateText = "template list " + Dos(argument.substr(1));
  } else if (!argument.empty()) {
    templateText = "template " + Dos(argument);
  }
  Line(prefix + Kw(ConfigKeyword::kSend) + " " +
       (words[0].empty() ? std::string("without a folder") : "folder " + Dos(job.folder)) +
       ", from " + AddressText(words[1]) + " to " +
       AddressText(words[2]) + ", " + FlavourName(job.flavour) + ", domain " +
       (words[4].empty() ? std::string("none") : Dos(words[4])) + ", " + templateText);

  const uint16_t refusal = PassRefusal(job, kSendPass);
  if (refusal != 0) Warn(RefusalReason(job, refusal));
  if (line.text.find('\t') != std::string::npos) {
    Warn("a TAB is part of a word; separate the words of a " + Kw(ConfigKeyword::kSend) +
         " line by blanks");
  }

  bool folderThere = false;
  if (words[0].empty()) {
    // Refused above; there is no folder to describe.
  } else if (platform::HasWildcards(job.folder)) {
    Warn("the " + Kw(ConfigKeyword::kSend) + " folder " + Dos(job.expandedFolder) +
         " is a file pattern; a run takes it for a folder, finds none and sends nothing from "
         "this line");
  } else {
    folderThere = DescribePath(job.folder, PathKind::kFolder);
    if (!folderThere) Warn("the " + Kw(ConfigKeyword::kSend) + " folder is missing");
    int listError = 0;
    if (folderThere) netmail::SendFolderPaths(job.words[0], &listError);
    if (listError != 0) {
      Warn("the " + Kw(ConfigKeyword::kSend) + " folder cannot be read (" +
           std::string(platform::DosErrorText(listError)) +
           "); a run reports it and sends nothing from it");
    }
    CheckDosNames(job.folder);
    NoteNationalLetters(job.folder);
    if (folderThere) {
      CheckUserMay(job.folder, platform::kMayRead | platform::kMaySearch,
                   "list the " + Kw(ConfigKeyword::kSend) + " folder");
    }
  }

  if ((job.refusals & netmail::kRefusedGarbledAddress) == 0) {
    CheckAddress("origin", words[1]);
    CheckAddress("destination", words[2]);
  }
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

  if (argument.empty()) {
    Note("the line names no template or list, so its messages get no text");
  } else if (argument[0] == '@') {
    CheckTemplateList(job, folderThere);
  } else if ((job.refusals & netmail::kRefusedTemplateTooLong) == 0) {
    if (!DescribePath(argument, PathKind::kFile) || !netmail::IsTemplateFile(argument)) {
      Warn("the template is missing; the messages get no text");
    } else {
      CheckUserMay(argument, platform::kMayRead, "read the template");
    }
  }

  std::vector<std::string> unnamed;
  int error = 0;
  if (folderThere && platform::DosUnlistedFiles(job.folder, &unnamed, &error)) {
    for (const std::string& name : unnamed) {
      if (!check.unnamedNoted.insert(job.folder + name).second) continue;
      if (netmail::IsCaseTwin(name)) {
        Note("the file " + Dos(job.folder + name) + " is hidden by a file whose name differs "
             "only in case; it is never sent");
      } else {
        Note("DOS cannot name the file " + Dos(job.folder + name) + "; it is never sent");
      }
    }
  }
}

// The LOGFILE line's findings: a path a run can log to.
void CheckLogFile(const std::string& prefix, const ConfigLine& line) {
  const std::string path = support::ExpandPath(line.value);
  Line(prefix + std::string(KeywordName(line.keyword)) + " " + Dos(path));
  if (path.size() > KeywordRowOf(line.keyword).limit) {
    Warn("the log file has " + Number(path.size()) + " characters as a full path, more than " +
         Number(KeywordRowOf(line.keyword).limit) + "; a run refuses the line");
    return;
  }
  CheckTrailingBlank(line);
  if (platform::HasWildcards(path) || platform::DosIsDirectory(path)) {
    DescribePath(path, PathKind::kFile);
    Warn("the log file names a folder or a file pattern; a run cannot log there and logs nothing");
    return;
  }
  const bool there = DescribePath(path, PathKind::kFile);
  const std::string folder = support::DirectoryPart(path);
  if (!support::DirExists(folder)) {
    Warn("the log's folder is missing; a run goes on without a log");
  } else if (there) {
    CheckUserMay(path, platform::kMayWrite, "append to the log");
  } else {
    CheckUserMay(folder, platform::kMayWrite | platform::kMaySearch, "create the log");
  }
}

// One line of the configuration file: what it means and what is wrong.
void CheckLine(const Configuration& config, const ConfigLine& line, bool* netmailSeen) {
  const std::string prefix = "line " + Number(line.number) + ": ";
  if (line.keyword == ConfigKeyword::kComment) {
    Line(prefix + "comment");
    CheckCommentLine(line.text);
    return;
  }
  const KeywordRow& row = KeywordRowOf(line.keyword);
  const std::string name(KeywordName(line.keyword));
  if (line.heldNul) {
    Line(prefix + RawLine(line.text));
    Warn("the line holds a NUL byte (shown as ?); a run takes the value only up to it");
  }
  if (line.keyword == ConfigKeyword::kSend) {
    CheckSendLine(prefix, line, config.sendJobs[static_cast<size_t>(line.sendJob)]);
    return;
  }
  if (line.keyword == ConfigKeyword::kLogFile) {
    CheckLogFile(prefix, line);
  } else if (row.mailer != support::MailerKind::None) {
    Line(prefix + name + ": the mailer is " + MailerName(row.mailer));
  } else if (line.keyword == ConfigKeyword::kCreateSem) {
    Line(prefix + name + ": a run raises its own semaphores while it works");
    if (support::settings.mailerKind == support::MailerKind::None) {
      Warn("no mailer is named (" + Kw(ConfigKeyword::kFrontDoor) + ", " +
           Kw(ConfigKeyword::kInterMail) + " or the environment), so no semaphore is raised");
    }
  } else if (line.keyword == ConfigKeyword::kSemaphore) {
    const std::string dir = SemaphoreFolderOf(line);
    Line(prefix + name + " " + Dos(dir));
    CheckTrailingBlank(line);
    if (dir.size() > row.limit) {
      Warn("the semaphore folder has " + Number(dir.size()) + " characters, more than " +
           Number(row.limit) + "; a run refuses the line");
    }
    if (!DescribePath(dir, PathKind::kFolder)) Warn("the semaphore folder is missing");
    CheckDosNames(dir);
  } else if (line.keyword == ConfigKeyword::kNetmail) {
    const std::string dir = NetmailFolderOf(line);
    Line(prefix + name + " " + Dos(dir));
    if (*netmailSeen) {
      Warn("a second " + name + " line; a run ignores it");
      DescribePath(dir, PathKind::kFolder);
      return;
    }
    *netmailSeen = true;
    CheckTrailingBlank(line);
    support::settings.netmailDir = dir;
    if (dir.size() > row.limit) {
      Warn("the netmail folder has " + Number(dir.size()) + " characters, more than " +
           Number(row.limit) + "; a run stops as if it were missing");
      check.runStops = check.netmailUnusable = true;
    }
    if (!DescribePath(dir, PathKind::kFolder)) {
      Warn("the netmail folder is missing; a run stops here");
      check.runStops = check.netmailUnusable = true;
    } else {
      platform::LinkRefusal refusal;
      if (!platform::DosPathFollowsLinkRule(dir, &refusal)) {
        Line("  a run stops here, on the link");
        check.runStops = check.netmailUnusable = true;
      }
      CheckUserMay(dir, platform::kMayRead | platform::kMayWrite | platform::kMaySearch,
                   "read and write messages in the netmail folder");
    }
    CheckDosNames(dir);
  } else if (row.value == ValueKind::kText) {
    Line(prefix + name + " " + Dos(support::CutTo(line.value, row.limit)));
  }
}

// Where a run's semaphores go: the folder, which of them it raises there,
// and a note when a mailer's semaphores default to the working folder.
void CheckSemaphores(const Configuration& config) {
  const mailer::MailerEntry* mailer = mailer::MailerOf(support::settings.mailerKind);
  if (mailer == nullptr) return;
  const std::string dir = support::settings.semaphoreDir.empty() ? platform::FullPath("")
                                                        : support::settings.semaphoreDir;
  std::string host;
  int error = 0;
  platform::ResolveHostPath(dir, &host, &error);
  std::string text = "semaphores: in " + Dos(dir) + " (" + host + "), a run waits while " +
                     std::string(mailer->name) + "'s are there";
  if (support::settings.createSemaphores) {
    text += "; it raises " + mailer::ScanSemaphoreName() + " and " + std::string(mailer->prefix) +
            std::string(mailer::kNoScanSemaphore) + " while it works and leaves";
    for (std::string_view rescan : mailer->rescanPrefixes) {
      text += " " + std::string(rescan) + std::string(mailer::kRescanSemaphore);
    }
    text += " to ask for a rescan";
  }
  Line(text);
  const bool semaphoreLine =
      std::any_of(config.lines.begin(), config.lines.end(),
                  [](const ConfigLine& line) { return line.keyword == ConfigKeyword::kSemaphore; });
  if (!semaphoreLine) {
    Note("no " + Kw(ConfigKeyword::kSemaphore) +
         " line: the semaphores are in the working folder, where " +
         std::string(mailer->name) +
         " looks for them only when it runs from there");
  }
  if (support::settings.createSemaphores && platform::DosIsDirectory(dir)) {
    CheckUserMay(dir, platform::kMayWrite | platform::kMaySearch,
                 "raise its semaphores in " + Dos(dir));
  }
}

// Two SEND lines over one host folder, whatever their spellings: each new
// file is attached once for each of them.
void CheckSharedFolders(const Configuration& config) {
  for (size_t i = 0; i < config.sendJobs.size(); ++i) {
    const netmail::SendJob& a = config.sendJobs[i];
    if (PassRefusal(a, kSendPass) != 0) continue;
    for (size_t j = i + 1; j < config.sendJobs.size(); ++j) {
      const netmail::SendJob& b = config.sendJobs[j];
      if (PassRefusal(b, kSendPass) != 0 || !platform::SameHostFolder(a.folder, b.folder)) continue;
      const std::string lines = "lines " + Number(config.lines[config.sendLines[i]].number) +
                                " and " + Number(config.lines[config.sendLines[j]].number);
      const bool sameDestination = a.destination.zone == b.destination.zone &&
                                   a.destination.net == b.destination.net &&
                                   a.destination.node == b.destination.node &&
                                   a.destination.point == b.destination.point;
      if (sameDestination) {
        Line(lines + ": one folder, " + Dos(a.folder) + " and " + Dos(b.folder));
        Warn("both send it to " + AddressText(a.words[2]) +
             ", so a run attaches each new file in it twice");
      } else {
        Line(lines + ": one folder, " + Dos(a.folder) + " and " + Dos(b.folder));
        Note("each new file in it goes to " + AddressText(a.words[2]) + " and to " +
             AddressText(b.words[2]));
      }
    }
  }
}

// The refusals a run reports for the SEND line of `job`, as it logs them:
// pass 2's when pass 2 reaches the line, pass 3's when there is work.
std::vector<std::string> RunRefusals(const netmail::SendJob& job, bool reachedByPass2) {
  std::vector<std::string> texts;
  if (reachedByPass2) {
    if (const uint16_t refusal = PassRefusal(job, kFindWorkPass)) {
      texts.push_back(netmail::SendRefusalText(job, static_cast<netmail::SendRefusal>(refusal)));
    }
  }
  if (workFound) {
    if (const uint16_t refusal = PassRefusal(job, kSendPass)) {
      const std::string text =
          netmail::SendRefusalText(job, static_cast<netmail::SendRefusal>(refusal));
      if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
  }
  return texts;
}

// The mailer's semaphores a run would meet now, each with its age and the
// identity it holds. A stuck one (see SemaphoreSeen) is what makes a node
// send nothing, run after run: it gives kCheckStuckExitCode, which this
// returns (0 otherwise). A younger one is a note, and so is a stale one of
// the program's own, which the next run removes: failing on it would keep
// `--check && netattach` from ever running that removal.
int ReportMailerSemaphores() {
  int code = 0;
  for (const mailer::SemaphoreSeen& seen : mailer::MailerSemaphoresNow()) {
    const std::string name = Dos(seen.path);
    const std::string age =
        seen.ageKnown ? mailer::AgeText(seen.ageSeconds) + " old"
                      : std::string("its time stamp lies in the future, so its age is unknown");
    const std::string writer = seen.identity.empty() ? "" : ", written by " + seen.identity;
    if (seen.stale) {
      Note("the semaphore " + name + " (" + age + writer +
           ") is of a run that is gone; stale: the next run removes it");
    } else if (seen.stuck) {
      Line("  stuck: the mailer's semaphore " + name + " is set, " + age + writer +
           "; every run waits about 30 s for it and sends nothing until it is removed");
      code = kCheckStuckExitCode;
    } else {
      Note("the mailer's semaphore " + name + " is set, " + age + writer +
           "; a run would wait for it, about 30 s at most, and send nothing if it stays");
    }
  }
  return code;
}

// What a run would do now: the lines it refuses, with what it logs for
// them, and for each file of the SEND lines it works, the subject of the
// message it would get or the pending message that attaches it already.
void CheckRunNow(const Configuration& config, size_t pass2Lines, bool netmailSeen) {
  Line("a run now:");
  if (check.runStops && !check.netmailUnusable) {
    Line("  stops at the language file; with a usable one it would do this:");
  }
  for (size_t i = 0; i < config.sendJobs.size(); ++i) {
    const size_t index = config.sendLines[i];
    for (const std::string& text : RunRefusals(config.sendJobs[i], index < pass2Lines)) {
      Line("  refuses line " + Number(config.lines[index].number) + ": ! " + Dos(text));
    }
  }
  if (check.netmailUnusable) {
    Line("  stops: the netmail folder " + Dos(support::settings.netmailDir) + " is not usable");
    return;
  }
  if (!netmailSeen) {
    Warn("no " + Kw(ConfigKeyword::kNetmail) + " line; a run sends nothing");
    return;
  }
  if (!workFound) {
    Line("  sends nothing: no " + Kw(ConfigKeyword::kSend) + " folder holds a file");
    return;
  }
  check.semaphoreExitCode = ReportMailerSemaphores();
  netmail::SurveyNetmailFolder();
  Line("  " + Dos(support::settings.netmailDir) + " holds " +
       Counted(netmail::folderScan.MsgFileCount, "message") + ", the highest " +
       support::IntToText(netmail::folderScan.HighestMsgNumber) + ", " +
       Number(netmail::folderScan.PendingAttachList.size()) + " pending file attach" +
       (netmail::folderScan.PendingAttachList.size() == 1 ? "" : "es"));
  for (const netmail::SendJob& job : config.sendJobs) {
    if (PassRefusal(job, kSendPass) != 0 || !support::DirExists(job.folder)) continue;
    int error = 0;
    for (const std::string& path : netmail::SendFolderPaths(job.words[0], &error)) {
      // The folder's own letters are noted with its line.
      if (HasNationalLetters(support::FileNamePart(path))) NoteNationalLetters(path);
      if (path.size() > netmail::kSubjectMax) {
        Warn(Dos(path) + " has more than 71 characters; a run does not attach it");
        continue;
      }
      // The run's own test decides; the list then gives the message's number.
      if (netmail::IsPendingAttach(path)) {
        const uint16_t number =
            netmail::folderScan
                .PendingAttachNumbers[netmail::folderScan.PendingAttachList.find(path)];
        Line("  pending in " + support::IntToText(number) + ".MSG: " + Dos(path));
      } else {
        Line("  would attach " + Dos(path));
      }
    }
  }
}

// What `--purge-sent` would delete now, and which sent files it would keep
// and why; lines only, no finding.
void CheckPurgeNow(const Configuration& config) {
  if (check.netmailUnusable || !support::DirExists(support::settings.netmailDir)) return;
  Line("a purge (--purge-sent) now:");
  const netmail::SentPurgeResult plan = netmail::PurgeSentMessages(PurgeTargetsOf(config), false);
  bool deletes = false;
  for (const netmail::SentPurgeItem& item : plan.items) {
    const std::string message = support::IntToText(item.number) + ".MSG";
    if (item.file == netmail::SentFileFate::kDelete) {
      Line("  would delete " + Dos(item.subject) + ", sent by " + message);
      deletes = true;
    } else if (!netmail::SentFileKeptReason(item).empty()) {
      Line("  would keep " + Dos(item.subject) + ", sent by " + message + ": " +
           netmail::SentFileKeptReason(item));
    }
    if (item.killSent && netmail::MessageMayGo(item)) {
      Line("  would delete " + message + ", sent");
      deletes = true;
    }
  }
  if (!deletes) Line("  deletes nothing");
}

// A host without a machine id names its semaphores and temporary files by
// its host name, which another machine may share: what a run killed before
// a reboot leaves is then never judged stale.
void NoteMissingMachineId() {
  if (platform::OwnMachineIdSource() != platform::MachineIdSource::kHostName) return;
  Note("this host has no machine id (/etc/machine-id, /var/lib/dbus/machine-id), so the "
       "semaphores and temporary files of a run carry its host name; what a run killed before "
       "a reboot leaves is not removed. Make one with systemd-machine-id-setup or "
       "dbus-uuidgen --ensure");
}

}  // namespace

int RunCheck() {
  std::string error;
  if (!platform::InitDrives(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  support::InitUpperCaseTable();
  support::ReadDosVersion();
  support::DetectMultitasker();
  support::InstallProgramKey(support::ProgramKey);
  support::DetectShare();
  ResetRunState();
  check = CheckState();
  support::settings.mailerKind = MailerFromEnvironment();

  const std::string configName = support::RevealHiddenText(support::ConfigFileName);
  std::string cwdHost;
  int dosError = 0;
  const std::string cwd = platform::FullPath("");
  platform::ResolveHostPath(cwd, &cwdHost, &dosError);
  std::string map;
  const bool mapSet = platform::HostEnv(kDriveMapVariable, &map) && !map.empty();
  if (!mapSet) map = "C=/ (unset)";
  Line(support::RevealHiddenText(support::ProgramName) + " " +
       support::RevealHiddenText(support::VersionText) + ": checking " + configName + " in " +
       Shown(cwdHost) + " (" + Dos(cwd) + "), drive map " + Shown(map));
  if (support::settings.mailerKind != support::MailerKind::None) {
    Line("environment: the mailer is " + MailerName(support::settings.mailerKind));
  }
  NoteMissingMachineId();
  const std::string zoneVariable = support::RevealHiddenText(support::TimeZoneVariable);
  if (!support::EnvValue(zoneVariable).empty()) {
    Line("environment: " + zoneVariable + " is " + support::EnvValue(zoneVariable) +
         ", so every message gets a time-zone line");
  }

  support::SetStringKeys(support::RevealHiddenText(support::FirstStringKey),
                         support::RevealHiddenText(support::SecondStringKey));
  if (support::LoadStringIndex(support::kLanguageFileName)) {
    Line(std::string(support::kLanguageFileName) + ": the language file");
    // A file of an older build runs, but shows its missing texts in English.
    const int missing = support::FallbackStringCount();
    if (missing > 0) {
      const std::string why =
          support::ExtensionFault().empty()
              ? ""
              : " (its part for them is damaged: " + support::ExtensionFault() + ")";
      Note(std::string(support::kLanguageFileName) + " lacks " + support::IntToText(missing) +
           " of the texts from number " + support::IntToText(support::kStringCount) + " on" + why +
           "; they show in English, marked \"" + support::kFallbackMarker +
           "\". Compile it again from a current source");
    }
  } else {
    Line(std::string(support::kLanguageFileName) +
         ": cannot be used as the language file; a run stops");
    for (const std::string& hint : support::LanguageFileHintLines()) Line("  " + hint);
    check.runStops = true;
  }

  if (!support::FileExists(configName)) {
    Line(configName + ": not there; a run stops");
    return kCheckStopExitCode;
  }
  support::TextFile file;
  if (!support::OpenTextFile(configName, &file, &dosError)) {
    Line(configName + ": cannot be read (DOS error " + support::IntToText(dosError) +
         "); a run stops");
    return kCheckStopExitCode;
  }
  // The run's own reading and decisions, with every act left out.
  Configuration config;
  ReadConfiguration(&file, &config);
  support::CloseTextFile(&file);
  ReadSettingsPass(config, PassMode::kDryRun);
  DecideSendLines(&config);
  const size_t pass2Lines = FindWorkPass(config, PassMode::kDryRun);

  bool netmailSeen = false;
  for (const ConfigLine& line : config.lines) CheckLine(config, line, &netmailSeen);
  CheckSemaphores(config);
  CheckSharedFolders(config);
  CheckRunNow(config, pass2Lines, netmailSeen);
  if (netmailSeen) CheckPurgeNow(config);
  if (!mapSet && check.pathMissing) {
    Note(kDriveMapVariable + " is unset, so the drive map is C=/ and drive C is the "
         "host's root; set it to map drive C elsewhere, for example " +
         kDriveMapVariable + "=C=/srv/fido");
  }

  const int code = check.runStops                 ? kCheckStopExitCode
                   : check.semaphoreExitCode != 0 ? check.semaphoreExitCode
                   : check.findings > 0           ? kCheckFindingExitCode
                                                  : 0;
  Line(support::IntToText(check.findings) + (check.findings == 1 ? " finding, " : " findings, ") +
       support::IntToText(check.notes) + (check.notes == 1 ? " note" : " notes") +
       (check.runStops ? "; a run would stop" : "") +
       (check.semaphoreExitCode != 0 ? "; a semaphore is stuck" : "") + "; exit code " +
       support::IntToText(code));
  std::fflush(stdout);
  return code;
}

}  // namespace run
