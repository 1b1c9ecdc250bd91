#include "netmail/templates.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/link_refusals.h"
#include "support/message_window.h"
#include "support/paths.h"
#include "support/string_numbers.h"
#include "support/text.h"
#include "support/text_file.h"
#include "support/unreadable.h"

namespace netmail {

namespace {

constexpr uint16_t kNumberedMax = 999;  // highest extension of a numeric pattern

constexpr std::string_view kFromDirective = "$FROM$=";
constexpr std::string_view kToDirective = "$TO$=";
constexpr std::string_view kIfToAkaDirective = "$IFTOAKA$=";
constexpr std::string_view kThenTo = "THEN $TO$=";
constexpr std::string_view kThenFrom = "THEN $FROM$=";

// The macros in the order they are replaced; MacroTexts fills their values in
// the same order.
enum Macro {
  kFrom, kTo, kFrFirst, kToFirst, kToAka, kFrAka, kFile,
  kDayName, kMonth, kDayNum, kYear, kHour, kMin, kSec, kMacroCount
};
constexpr std::string_view kMacroNames[kMacroCount] = {
    "%FROM%",    "%TO%",    "%FRFIRST%", "%TOFIRST%", "%TOAKA%", "%FRAKA%", "%FILE%",
    "%DAYNAME%", "%MONTH%", "%DAYNUM%",  "%YEAR%",    "%HOUR%",  "%MIN%",   "%SEC%"};

// A custom From name: `value` with "@" and SenderTag behind it. The value is
// cut so that the whole name fits the header's From field; otherwise the
// header would lose the tag's end and the folder scan would no longer know
// the message as the program's own.
std::string FromName(std::string_view value) {
  const std::string tag = support::RevealHiddenText(support::SenderTag);
  const size_t valueMax = kFromMax - 1 - tag.size();
  return support::CutTo(value, valueMax) + "@" + tag;
}

// The text before the first blank of `name`; empty when it holds none.
std::string FirstPart(std::string_view name) {
  const size_t blank = name.find(' ');
  if (blank == std::string_view::npos) return "";
  return std::string(name.substr(0, blank));
}

// Marks the message's template unreadable after reporting `path` (once a
// run) with the reason `error`.
void Unreadable(std::string_view path, int error) {
  support::ReportCannotRead(path, error);
  templateUnreadable = true;
}

// Opens the template or list `path` so that a failed read ends it (see
// CloseLines); false when it cannot be opened, which is reported.
bool OpenToRead(std::string_view path, support::TextFile* file) {
  int error = 0;
  if (!support::OpenTextFile(path, file, &error)) {
    Unreadable(path, error);
    return false;
  }
  file->stopOnReadError = false;
  return true;
}

// One line of a template or list as the text file reader gave it.
struct CopiedLine {
  std::string text;
  bool cut = false;  // longer than 255 characters; its rest was skipped
};

// A template or list read whole in a send job, kept for the later messages
// and jobs of the run while its file stays as it was read: its host path
// still names a plain file (no link) with the same device, inode, size,
// modification and change time. The path is looked at afresh, so a folder
// on the way renamed or made anew is seen; a path that now leads elsewhere
// meets another file and is walked under the link rule again.
struct FileCopy {
  std::string name;  // the name the messages use it by
  std::vector<CopiedLine> lines;
  // Its folder as the walk under the link rule found it, by path only (no
  // handle held), and its entry there.
  platform::HeldFolder folder;
  std::string hostName;
  platform::HostEntryStat stamp;
  bool settled = false;         // read long enough after its last change
  uint64_t checkedInJob = 0;    // the job whose check it passed
};

// A run names a few templates.
constexpr size_t kMaxCopies = 32;

std::vector<FileCopy> copies;

// The send job now running (see BeginTemplateJob); 0 when none, and then
// every file is read afresh, as a look outside a job expects.
uint64_t currentJob = 0;
uint64_t jobsBegun = 0;

bool SameStamp(const platform::HostEntryStat& a, const platform::HostEntryStat& b) {
  return a.kind == b.kind && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

void DropCopy(std::vector<FileCopy>::iterator it) { copies.erase(it); }

// The copy of `name` that this job may use: checked against its file once a
// job (one stat of its host path, not following a last link). A copy
// whose file changed, turned into a link or is gone, or that was read too
// soon after a change to tell, is dropped: the file is then looked at, walked
// and read as if it had never been read.
const FileCopy* ValidCopy(std::string_view name) {
  if (currentJob == 0) return nullptr;
  auto it = std::find_if(copies.begin(), copies.end(),
                         [&](const FileCopy& copy) { return copy.name == name; });
  if (it == copies.end()) return nullptr;
  if (it->checkedInJob == currentJob) return &*it;
  platform::HostEntryStat now;
  int error = 0;
  if (it->settled && platform::DosStatAt(it->folder, it->hostName, false, &now, &error) &&
      SameStamp(now, it->stamp)) {
    it->checkedInJob = currentJob;
    return &*it;
  }
  DropCopy(it);
  return nullptr;
}

// Keeps the lines of `name`, just read whole from the open `file`, as its
// copy, when the walk under the link rule reaches its folder again and the
// entry there is the file read.
void KeepCopy(std::string_view name, const support::TextFile& file,
              std::vector<CopiedLine>* lines) {
  if (copies.size() >= kMaxCopies) return;
  FileCopy copy;
  int error = 0;
  if (!platform::DosHandleStamp(file.handle, &copy.stamp, &copy.settled, &error)) return;
  if (copy.stamp.kind != platform::HostEntryKind::kFile) return;
  platform::HeldFolder folder;
  if (!platform::DosHoldFolderOf(name, &folder, &copy.hostName, &error)) return;
  platform::HostEntryStat held;
  const bool same = platform::DosStatAt(folder, copy.hostName, false, &held, &error) &&
                    SameStamp(held, copy.stamp);
  copy.folder.hostPath = folder.hostPath;
  copy.folder.device = folder.device;
  copy.folder.inode = folder.inode;
  platform::DosReleaseFolder(&folder);
  if (!same) return;
  copy.name = name;
  copy.lines = std::move(*lines);
  copy.checkedInJob = currentJob;
  copies.push_back(std::move(copy));
}

// The lines of a template or list: its copy when this job may use one,
// else the file itself, whose lines are gathered for a copy while a job
// runs.
struct LineSource {
  const FileCopy* copy = nullptr;
  size_t next = 0;  // the copy's next line
  support::TextFile file;
  bool exhausted = false;  // the file's lines were all read
  std::vector<CopiedLine> gathered;
};

// Starts on the lines of `path`; false when the file cannot be opened,
// which is reported.
bool OpenLines(std::string_view path, LineSource* source) {
  source->copy = ValidCopy(path);
  if (source->copy != nullptr) return true;
  return OpenToRead(path, &source->file);
}

// The next line, and whether it was cut; false at the end.
bool NextLine(LineSource* source, std::string* line, bool* cut) {
  if (source->copy != nullptr) {
    if (source->next >= source->copy->lines.size()) return false;
    const CopiedLine& copied = source->copy->lines[source->next++];
    *line = copied.text;
    *cut = copied.cut;
    return true;
  }
  if (!support::ReadTextLine(&source->file, line)) {
    source->exhausted = true;
    return false;
  }
  *cut = source->file.lineCut;
  if (currentJob != 0) source->gathered.push_back({*line, *cut});
  return true;
}

// Ends the lines of `path`; returns false, after reporting it, when a read
// of the file failed. A file read whole in a job is kept as a copy.
bool CloseLines(std::string_view path, LineSource* source) {
  if (source->copy != nullptr) return true;
  const int readError = source->file.readError;
  if (readError == 0 && source->exhausted && currentJob != 0 &&
      std::none_of(copies.begin(), copies.end(),
                   [&](const FileCopy& copy) { return copy.name == path; })) {
    KeepCopy(path, source->file, &source->gathered);
  }
  support::CloseTextFile(&source->file);
  if (readError == 0) return true;
  Unreadable(path, readError);
  return false;
}

// Whether the entry `name` exists; a folder that cannot be read to tell is
// reported, and templateUnreadable set.
bool Exists(std::string_view name) {
  int error = 0;
  if (support::FileExists(name, &error)) return true;
  if (error != 0) Unreadable(name, error);
  return false;
}

// IsTemplateFile, with a folder that cannot be read to tell reported as by
// Exists. A folder or a pattern would be opened as a file and stop the run.
bool TemplateFileThere(std::string_view name) {
  return !platform::HasWildcards(name) && Exists(name) && !platform::DosIsDirectory(name);
}

// Whether the sent file `fileName` lies in `directory` as a plain file found
// by a folder search for `pattern` (numeric: with an extension that is a
// number 0..999). This one searches the folder; ListLineMatches gives its
// answers without, where the search is made in the sent file's own folder.
bool ListLineMatchesBySearch(const std::string& directory, std::string_view pattern,
                             std::string_view fileName) {
  if (pattern.empty()) return false;
  const bool numeric = support::ExtensionPart(pattern) == "###";
  const std::string search =
      directory + (numeric ? support::BaseNamePart(pattern) + ".*" : std::string(pattern));
  const std::string wanted = support::UpperCase(support::TrimBlanks(fileName));

  platform::DosSearch dosSearch;
  platform::DosDirEntry entry;
  int error = 0;
  bool more =
      platform::DosFindFirst(search, platform::kSearchOrdinaryFiles, &dosSearch, &entry, &error);
  bool matched = false;
  while (more) {
    if (support::UpperCase(support::TrimBlanks(entry.name)) == wanted) {
      uint16_t number = 0;
      if (!numeric || (support::ParseWordHex(support::ExtensionPart(entry.name), &number) &&
                       number <= kNumberedMax)) {
        matched = true;
      }
    }
    more = platform::DosFindNext(&dosSearch, &entry, &error);
  }
  return matched;
}

// What one SelectTemplate call knows of its sent file, so that a list of
// many lines costs no more look-ups than a list of one.
struct SentFile {
  std::string directory;  // its folder, with a trailing backslash
  std::string fileName;   // its name as the path gives it
  std::string wanted;     // that name in upper case, blanks trimmed
  std::string folder;     // FullPath(directory + wanted) up to its last backslash
  // The names looked up in the folder and whether each is a plain file
  // found under the name `wanted`.
  std::vector<std::pair<std::string, bool>> lookups;
};

// Whether a one-name search of `fullName` (a full DOS path without
// wildcards) finds a plain file listed as the sent file's name; each name
// is looked up once a call.
bool FoundAsSentFile(SentFile* sent, const std::string& fullName) {
  const std::string key = platform::DosUpper(fullName);
  for (const auto& lookup : sent->lookups) {
    if (lookup.first == key) return lookup.second;
  }
  platform::DosSearch dosSearch;
  dosSearch.namesOnly = true;
  platform::DosDirEntry entry;
  int error = 0;
  bool listed = false;
  if (!sentFileThere.empty() && key == platform::DosUpper(sentFileThere)) {
    // The send job has just found this very file there, an ordinary file;
    // a one-name search lists it under the name it was asked for.
    const std::string full = platform::FullPath(fullName);
    entry.name = platform::DosUpper(
        platform::WithoutEmptyExtension(std::string_view(full).substr(full.rfind('\\') + 1)));
    listed = true;
  } else {
    listed = platform::DosFindFirst(fullName, platform::kSearchOrdinaryFiles, &dosSearch, &entry,
                                    &error);
  }
  const bool found = listed && support::UpperCase(support::TrimBlanks(entry.name)) == sent->wanted;
  // A look-up that failed for another reason than the file's absence cannot
  // tell which line the file matches: its message is held back, not given
  // another line's template.
  if (!listed && error != platform::kDosNoMoreFiles && error != platform::kDosFileNotFound &&
      error != platform::kDosPathNotFound) {
    Unreadable(fullName, error);
  }
  sent->lookups.emplace_back(key, found);
  return found;
}

// ListLineMatchesBySearch's answer for the line's `pattern`, from the
// pattern and the sent file's name: a search in the sent file's folder can
// only list that file under its name, so the pattern is matched against the
// name with the search's own rules, and the file is looked up once. A
// pattern that names another folder is searched as before.
bool ListLineMatches(SentFile* sent, std::string_view pattern) {
  if (pattern.empty()) return false;
  const bool numeric = support::ExtensionPart(pattern) == "###";
  const std::string full = platform::FullPath(
      sent->directory + (numeric ? support::BaseNamePart(pattern) + ".*" : std::string(pattern)));
  const size_t slash = full.rfind('\\');
  if (full.compare(0, slash + 1, sent->folder) != 0 || platform::HasWildcards(sent->wanted)) {
    return ListLineMatchesBySearch(sent->directory, pattern, sent->fileName);
  }
  const std::string last(platform::WithoutEmptyExtension(std::string_view(full).substr(slash + 1)));
  if (numeric) {
    uint16_t number = 0;
    if (!support::ParseWordHex(support::ExtensionPart(sent->wanted), &number) ||
        number > kNumberedMax)
      return false;
  }
  if (platform::HasWildcards(last)) {
    // A wildcard search lists valid 8.3 names only, in upper case (which the
    // look-up compares).
    return platform::IsValid83Name(sent->wanted) &&
           platform::MatchesDosPattern(last, sent->wanted) &&
           FoundAsSentFile(sent, sent->folder + sent->wanted);
  }
  // A one-name search finds its entry under the name given, in upper case.
  return platform::DosUpper(last) == sent->wanted && FoundAsSentFile(sent, full);
}

}  // namespace

bool templateUnreadable = false;
std::string sentFileThere;

void BeginTemplateJob() { currentJob = ++jobsBegun; }

void EndTemplateJob() { currentJob = 0; }

void ResetTemplates() {
  while (!copies.empty()) DropCopy(copies.end() - 1);
  currentJob = 0;
  sentFileThere.clear();
}

std::string SelectTemplate(std::string_view listArgument, std::string_view filePath) {
  if (!listArgument.empty() && listArgument[0] == '@') listArgument.remove_prefix(1);
  const std::string listName(listArgument);
  // A copy this job may use stands for a list that is there, a file, and
  // reached under the link rule.
  if (ValidCopy(listName) == nullptr) {
    if (!TemplateFileThere(listName)) return templateUnreadable ? std::string() : listName;
    if (support::RefusedLink('?', listName)) return {};
  }

  SentFile sent;
  sent.directory = support::EnsureBackslash(support::ExpandPath(support::DirectoryPart(filePath)));
  sent.fileName = support::FileNamePart(filePath);
  sent.wanted = support::UpperCase(support::TrimBlanks(sent.fileName));
  const std::string sentFull = platform::FullPath(sent.directory + sent.wanted);
  sent.folder = sentFull.substr(0, sentFull.rfind('\\') + 1);
  LineSource lines;
  if (!OpenLines(listName, &lines)) return {};
  std::string result = listName;
  std::string line;
  bool cut = false;
  while (NextLine(&lines, &line, &cut)) {
    std::string rest = line;
    const std::string pattern = support::FirstWord(rest);
    if (ListLineMatches(&sent, pattern)) {
      // A line cut at 255 characters has lost the end of its template name.
      if (cut) {
        support::ShowAndLog('!', support::LanguageString(support::kLangLineTooLong) + " " +
                                     support::Quoted(support::TrimBlanks(rest)));
      } else {
        result = support::TrimBlanks(rest);
      }
    }
    if (result == listName) result.clear();
  }
  if (!CloseLines(listName, &lines)) return {};
  // A list without any line would otherwise name itself as the template.
  if (result == listName) result.clear();
  return result;
}

void ReadTemplateDirectives(std::string_view templateFile, std::string_view destAddressText,
                            std::string* customFromName, std::string* customToName) {
  customFromName->clear();
  customToName->clear();
  LineSource lines;
  if (!OpenLines(templateFile, &lines)) return;
  std::string line;
  bool cut = false;
  while (NextLine(&lines, &line, &cut)) {
    const std::string_view text = line;
    if (support::StartsWithUpperCased(text, kFromDirective)) {
      *customFromName = FromName(text.substr(kFromDirective.size()));
    } else if (support::StartsWithUpperCased(text, kToDirective)) {
      *customToName = support::CutTo(text.substr(kToDirective.size()), kToMax);
    } else if (support::StartsWithUpperCased(text, kIfToAkaDirective)) {
      std::string_view rest = text.substr(kIfToAkaDirective.size());
      const size_t blank = rest.find(' ');
      if (blank != std::string_view::npos &&
          support::UpperCase(rest.substr(0, blank)) == destAddressText) {
        rest = rest.substr(blank + 1);
      }
      if (support::StartsWithUpperCased(rest, kThenTo)) {
        *customToName = support::CutTo(rest.substr(kThenTo.size()), kToMax);
      } else if (support::StartsWithUpperCased(rest, kThenFrom)) {
        *customFromName = FromName(rest.substr(kThenFrom.size()));
      }
    }
  }
  CloseLines(templateFile, &lines);
}

void AppendTemplateBody(std::string_view templateFile, const MacroValues& values,
                        uint32_t reserve) {
  std::string macroTexts[kMacroCount];
  macroTexts[kFrom] = values.customFrom;
  macroTexts[kTo] = values.customTo;
  macroTexts[kFrFirst] = FirstPart(values.customFrom);
  macroTexts[kToFirst] = FirstPart(values.customTo);
  macroTexts[kToAka] = values.destAddress;
  macroTexts[kFrAka] = values.origAddress;
  macroTexts[kFile] = support::FileNamePart(values.filePath);
  macroTexts[kDayName] = support::CutTo(values.dayName, 3);
  macroTexts[kMonth] = support::CutTo(values.monthName, 3);
  macroTexts[kDayNum] = support::TwoDigits(values.day);
  macroTexts[kYear] = support::TwoDigits(values.year);
  macroTexts[kHour] = support::TwoDigits(values.hour);
  macroTexts[kMin] = support::TwoDigits(values.minute);
  macroTexts[kSec] = support::TwoDigits(values.second);

  LineSource lines;
  if (!OpenLines(templateFile, &lines)) return;
  std::string line;
  bool cut = false;
  while (NextLine(&lines, &line, &cut)) {
    if (!line.empty() && line[0] == '$') continue;
    if (line.size() > 3) {
      for (int m = 0; m < kMacroCount; ++m) ReplaceMacro(line, kMacroNames[m], macroTexts[m]);
    }
    // The line and its CR must leave `reserve` bytes free for the closing
    // lines; the first line that does not ends the body.
    const uint32_t room = TextRoom();
    const uint32_t usable = room > reserve ? room - reserve : 0;
    if (line.size() + 1 > usable) {
      support::ShowAndLog('!', support::LanguageString(support::kLangBodyCut) + " " +
                                   support::Quoted(templateFile));
      break;
    }
    // Appended apart: a line of 255 characters and its CR pass one text's limit.
    appendText(line);
    appendText("\r");
  }
  CloseLines(templateFile, &lines);
}

void ReplaceMacro(std::string& line, std::string_view macro, std::string_view value) {
  if (macro.empty()) return;
  const std::string taggedEnd = "@" + support::RevealHiddenText(support::SenderTag);
  if (value.size() > 2) {
    const size_t at = value.find(taggedEnd);
    if (at != std::string_view::npos && at + taggedEnd.size() == value.size()) {
      value.remove_suffix(taggedEnd.size());
    }
  }
  size_t position = line.find(macro);
  while (position != std::string::npos) {
    line.replace(position, macro.size(), value);
    if (line.size() > support::kShortTextMax) line.resize(support::kShortTextMax);
    position += value.size();
    if (position >= line.size()) break;
    position = line.find(macro, position);
  }
}

std::string ResolvedTemplateName(std::string_view argument) {
  if (argument.empty() || argument[0] == '@') return std::string(argument);
  return support::TrimBlanks(support::ExpandPath(argument));
}

bool IsTemplateFile(std::string_view name) {
  return !platform::HasWildcards(name) && support::FileExists(name) &&
         !platform::DosIsDirectory(name);
}

bool UsableTemplateArgument(std::string_view resolved, std::string* usable) {
  *usable = resolved;
  if (resolved.empty() || resolved[0] == '@') return true;
  int error = 0;
  if (!platform::HasWildcards(resolved) && support::FileExists(resolved, &error) &&
      !platform::DosIsDirectory(resolved)) {
    // Nothing read through another user's link goes into a message.
    if (support::RefusedLink('?', resolved)) usable->clear();
    return true;
  }
  if (error != 0) {
    support::ReportCannotRead(resolved, error);
    return false;
  }
  std::string text =
      support::LanguageString(support::kLangTemplateMissing) + " " + support::Quoted(resolved);
  support::ShowMessage(text + " ");
  support::LogLine('+', text);
  usable->clear();
  return true;
}

std::string TemplateForFile(std::string_view templateArgument, std::string_view filePath) {
  std::string templateFile = !templateArgument.empty() && templateArgument[0] == '@'
                                 ? SelectTemplate(templateArgument, filePath)
                                 : std::string(templateArgument);
  if (templateFile.empty()) return {};
  if (ValidCopy(templateFile) != nullptr) return templateFile;
  if (!TemplateFileThere(templateFile)) return {};
  // Nothing read through another user's link goes into a message.
  if (support::RefusedLink('?', templateFile)) return {};
  return templateFile;
}

}  // namespace netmail
