/*
 * Cuts DOS paths into pieces and tests whether files and folders exist. The name and directory
 * pieces both split at the last delimiter, so they agree on where the name starts, while the
 * extension is sought from the last dot. These pieces are pure text work; the existence tests and
 * ExpandPath go through the platform layer. The tests without an error argument call their fuller
 * forms and drop the code.
 */
#include "support/paths.h"

#include "platform/drives.h"
#include "platform/files.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace support {

namespace {

constexpr size_t kFileNameMax = 64;

bool IsDelimiter(char c) { return c == '\\' || c == ':' || c == '\0'; }

// The 0-based index of the last delimiter of `path`, or npos.
size_t LastDelimiter(std::string_view path) {
  // The counter stays one above the index, so the unsigned value stops at 0 instead of wrapping.
  // For "C:\A" it starts at 4, tests index 3, then finds the backslash at index 2.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsDelimiter(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string FileNamePart(std::string_view path) {
  const size_t d = LastDelimiter(path);
  // A path ending in a delimiter gives an empty name, since d + 1 then equals the path's length,
  // which substr still allows.
  const std::string_view name = d == std::string_view::npos ? path : path.substr(d + 1);
  return CutTo(name, kFileNameMax);
}

std::string BaseNamePart(std::string_view path) {
  std::string name = FileNamePart(path);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string ExtensionPart(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view after = path.substr(dot + 1);
  // A backslash after the dot means the dot belongs to a folder: "C:\A.B\C" leaves "B\C" and gives
  // no extension.
  if (after.substr(0, kFileNameMax).find('\\') != std::string_view::npos) return "";
  return CutTo(after, 3);
}

std::string DirectoryPart(std::string_view path) {
  const size_t d = LastDelimiter(path);
  if (d == std::string_view::npos) return "";
  // A delimiter in first place is the whole directory. Returning here also keeps path[d - 1] below
  // from reading before the start.
  if (d == 0) return std::string(path.substr(0, 1));
  if (path[d] == '\\') {
    if (path[d - 1] == ':') return std::string(path.substr(0, d + 1));
    return std::string(path.substr(0, d));
  }
  return std::string(path.substr(0, d + 1));
}

std::string EnsureBackslash(std::string_view path) {
  if (path.empty() || IsDelimiter(path.back())) return std::string(path);
  return CutTo(std::string(path) + "\\", kShortTextMax);
}

std::string ExpandPath(std::string_view path) { return UpperCase(platform::FullPath(path)); }

bool FileExists(std::string_view name) {
  int error = 0;
  return FileExists(name, &error);
}

bool FileExists(std::string_view name, int* error) {
  *error = platform::kDosOk;
  if (name.empty()) return false;
  platform::DosSearch search;
  // Only whether an entry is found counts, not its size or read-only bit.
  search.namesOnly = true;
  platform::DosDirEntry entry;
  if (platform::DosFindFirst(name, platform::kSearchEveryEntry, &search, &entry, error)) {
    return true;
  }
  // These three codes are the plain answer "no such entry" and become 0; any other code is passed
  // on to the caller.
  if (*error == platform::kDosNoMoreFiles || *error == platform::kDosPathNotFound ||
      *error == platform::kDosFileNotFound) {
    *error = platform::kDosOk;
  }
  return false;
}

bool IsDirectory(std::string_view path) {
  if (path.empty()) return true;
  return platform::DosIsDirectory(path);
}

bool DirExists(std::string_view path) {
  int error = 0;
  return DirExists(path, &error);
}

bool DirExists(std::string_view path, int* error) {
  *error = platform::kDosOk;
  // Blanks go first, because one at the end would hide a trailing backslash from the next test.
  std::string normal = UpperCase(TrimBlanks(path));
  if (!normal.empty() && normal.back() == '\\') normal.pop_back();
  // "C:\" has just become "C:" and gets its backslash back, since a bare drive means that drive's
  // current directory. "\" alone has become empty and returns true below without a search.
  if (!normal.empty() && normal.back() == ':') normal += '\\';
  if (normal.empty()) return true;
  return platform::DosIsDirectory(normal, error);
}

}  // namespace support
