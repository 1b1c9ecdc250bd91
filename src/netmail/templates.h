// Templates: custom From and To names and a message body with macros, and
// template list files that choose a template by the sent file's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netmail {

// Values the macros are replaced by, as the composer knows them.
struct MacroValues {
  std::string customFrom;    // CustomFromName after the "%" rule; may end in "@" tag
  std::string customTo;      // CustomToName after the "%" rule
  std::string destAddress;   // DestAddressText
  std::string origAddress;   // OrigAddressText
  std::string filePath;      // the attached file's full path
  std::string dayName;       // 3 characters
  std::string monthName;     // 3 characters
  uint16_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// Set when a template or template list that is there could not be read: its
// folder could not be listed, or the file opened or read. Each such path is
// reported once a run ("!", ReportCannotRead) by the call that met it. The
// composer clears it before each message and writes no message when a call
// set it: the file waits for a run that can read its template.
extern bool templateUnreadable;

// The sent file the send job has just found there as an ordinary file,
// right before it composes the file's message; empty when none. A template
// list's look-up of that very file takes this answer instead of asking the
// host again.
extern std::string sentFileThere;

// A send job's messages read each template and template list once: the
// lines of a file read whole are kept, and from the next message on, in this
// job and the later ones of the run, used as read while the file stays as
// it was. BeginTemplateJob starts a job, and the copies are checked against
// their files once in it; EndTemplateJob ends it. Outside a job every file
// is looked at and read afresh.
void BeginTemplateJob();
void EndTemplateJob();

// Forgets the copies kept (closing the folders they hold), for the next run.
void ResetTemplates();

// The template argument as a SEND line's record keeps it: a plain name
// expanded and trimmed; "@" and a list name, and an empty argument, as they
// are. Its length is the caller's to test.
std::string ResolvedTemplateName(std::string_view argument);

// Returns true iff `name` names one entry that a template can be read from:
// there (FileExists), neither a folder nor a wildcard pattern. Reads only;
// reports nothing.
bool IsTemplateFile(std::string_view name);

// The resolved argument (ResolvedTemplateName) as a send job's messages use
// it now, in `*usable`: a plain name that is no template file (a missing
// entry, a folder, a pattern) is shown and logged ("+", language string 41)
// and no template is used, as for a template file reached through another
// user's link (reported with "?", see RefusedLink); a list argument and an
// empty one stay as they are. Returns false when the name's folder cannot be read to tell whether
// it is there (reported): the job is then refused.
bool UsableTemplateArgument(std::string_view resolved, std::string* usable);

// The template file a message attaching `filePath` uses for the resolved
// `templateArgument`: the list's choice (SelectTemplate) or the plain name,
// when it is a template file (IsTemplateFile); empty when none applies, and
// when the list or the template cannot be read (templateUnreadable).
std::string TemplateForFile(std::string_view templateArgument, std::string_view filePath);

// The template file chosen by the list file named in `listArgument` ("@" and
// a name) for `filePath`; empty when none. A list name that is no template
// file (IsTemplateFile) is given back as it is, and so names no template. A
// matching line that was longer than 255 characters (its name cut short) is
// refused ("!", language string 74 with the name as read) and selects
// nothing. A list that is there but cannot be read selects nothing and sets
// templateUnreadable.
std::string SelectTemplate(std::string_view listArgument, std::string_view filePath);

// Reads the $FROM$=, $TO$= and $IFTOAKA$= directives of `templateFile`. A
// file that cannot be opened or read sets templateUnreadable.
void ReadTemplateDirectives(std::string_view templateFile, std::string_view destAddressText,
                            std::string* customFromName, std::string* customToName);

// Appends the body lines of `templateFile` with their macros filled in,
// keeping `reserve` bytes of MessageText free for the closing lines: the
// first line that would not fit ends the body, and the cut is logged once
// with mark "!" (language string 9). A file that cannot be opened or read
// sets templateUnreadable.
void AppendTemplateBody(std::string_view templateFile, const MacroValues& values,
                        uint32_t reserve);

// Replaces every occurrence of `macro` in `line` by `value` (a value's
// trailing "@" and SenderTag removed), never inside an inserted value; the
// line keeps at most 255 characters.
void ReplaceMacro(std::string& line, std::string_view macro, std::string_view value);

}  // namespace netmail
