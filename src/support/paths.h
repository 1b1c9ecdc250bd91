// DOS path pieces, full-path expansion and existence tests.
// The delimiters of path names are "\\", ":" and the character 0.
#pragma once

#include <string>
#include <string_view>

namespace support {

// Characters after the last delimiter (the whole path without one), at most 64.
std::string FileNamePart(std::string_view path);
// FileNamePart cut before its first ".".
std::string BaseNamePart(std::string_view path);
// Up to 3 characters after the last "." when no "\\" follows it; else empty.
std::string ExtensionPart(std::string_view path);
// The directory: "C:\\DIR\\NAME" gives "C:\\DIR", "C:\\NAME" gives "C:\\",
// "\\NAME" gives "\\", "C:NAME" gives "C:", "NAME" gives "".
std::string DirectoryPart(std::string_view path);
// `path` with "\\" appended unless empty or ending in "\\" or ":".
std::string EnsureBackslash(std::string_view path);

// The longest full path the program keeps.
constexpr size_t kExpandedPathMax = 79;

// The full path of `path` (drive, root, directories, "." and ".." resolved)
// in upper case by UpperCase, the national rule that the folder scan and the
// send job compare paths by. Never cut: a cut path names another file or
// folder, so a caller that keeps the result refuses a longer one with
// RefuseLongPath (activity_log.h).
std::string ExpandPath(std::string_view path);

// Returns true iff a directory search for `name` (wildcards allowed) with
// every attribute allowed finds an entry: a directory name gives true.
bool FileExists(std::string_view name);

// FileExists that tells "no such entry" from "cannot tell": when it returns
// false, `*error` is 0 if the folder was read and holds no such entry (or a
// folder on the way is missing), else the DOS error code that kept it from
// being read.
bool FileExists(std::string_view name, int* error);

// Returns true iff `path` names an existing directory; the empty path is true.
bool IsDirectory(std::string_view path);

// Normalises `path` (TrimBlanks, UpperCase, one trailing "\\" dropped, "\\"
// added after a bare drive), then IsDirectory.
bool DirExists(std::string_view path);

// DirExists that tells "no such directory" (`*error` 0 when it returns
// false) from a folder on the way or the entry itself that could not be
// read (`*error` the DOS error code).
bool DirExists(std::string_view path, int* error);

}  // namespace support
