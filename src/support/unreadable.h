// The report of what the run could not read: a SEND folder, a file in it, a
// template or a template list. Each path is reported once a run, however
// many passes and messages meet it, so that pass 2 and pass 3 share one
// report of a folder and a template used for many files gives one line.
#pragma once

#include <string>
#include <string_view>

namespace support {

// "Cannot read "C:\OUT\": disk read error (100)": language string 67, the
// quoted path, and the DOS error's text and number.
std::string CannotReadText(std::string_view path, int dosError);

// Shows and logs CannotReadText with "!" unless `path` was reported this run.
// Returns true iff this call reported it.
bool ReportCannotRead(std::string_view path, int dosError);

// Whether `path` was reported unreadable this run.
bool ReportedUnreadable(std::string_view path);

// Forgets the paths reported (for a new run, and tests).
void ResetUnreadableReports();

}  // namespace support
