#include "platform/drives.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/folder_cache.h"

namespace platform {

namespace {

constexpr const char* kDrivesVariable = "NETATTACH_DRIVES";

struct Drive {
  bool mapped = false;     // the letter has a host folder
  std::string hostRoot;    // host folder of the root: absolute, no trailing "/" (but "/")
  std::string mappedRoot;  // the folder as the map names it, links not yet followed
  std::string currentDir;  // DOS current directory without drive and outer
                           // backslashes, upper case ("" = root)
};

// The drive map and the current drive: program-wide, set by InitDrives.
struct DriveState {
  Drive drives[26];
  char current = 'C';  // "A".."Z"
};

DriveState state;

// The folders of the last paths resolved on trust and their host folders:
// their components resolve the same way again as long as no cached listing
// has changed (see ListingsGeneration), so a burst of look-ups in a few
// folders (the message scan; a send job's re-test of each file, its new
// message and the flush) walks each path once.
struct PathMemo {
  std::string dosPath;      // the full DOS path, e.g. "C:\\NETMAIL"
  std::string hostPath;     // its host path
  std::string parentDir;    // the host folder that holds it
  EntryKind kind = EntryKind::kUnknown;  // its kind as its parent's listing gave it
  uint64_t generation = 0;  // ListingsGeneration() when it was resolved; 0 = none
};

// More folders than one send job touches; the oldest memo gives way.
constexpr size_t kFolderMemos = 4;
PathMemo folderMemos[kFolderMemos];
size_t nextFolderMemo = 0;

// The last whole path resolved to an existing entry, for the next look at
// the same file (the link rule's look at the file a send job has just
// tested again): valid, like the folder memos, while no cached listing has
// changed, since a resolution then finds the same entry.
PathMemo entryMemo;

void ForgetFolderMemos() {
  for (PathMemo& memo : folderMemos) memo.generation = 0;
  entryMemo.generation = 0;
}

const PathMemo* FindFolderMemo(std::string_view dosFolder) {
  const uint64_t now = ListingsGeneration();
  for (const PathMemo& memo : folderMemos) {
    if (memo.generation == now && memo.dosPath == dosFolder) return &memo;
  }
  return nullptr;
}

void KeepFolderMemo(std::string_view dosFolder, const std::string& hostDir,
                    const std::string& parentDir, EntryKind kind) {
  PathMemo& memo = folderMemos[nextFolderMemo];
  nextFolderMemo = (nextFolderMemo + 1) % kFolderMemos;
  memo.dosPath = dosFolder;
  memo.hostPath = hostDir;
  memo.parentDir = parentDir;
  memo.kind = kind;
  memo.generation = ListingsGeneration();
}

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An absolute host path with "." and ".." resolved and repeated or trailing
// slashes dropped, without touching the disk.
std::string LexicalHostPath(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view part : Split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

// The host path with symbolic links resolved when it exists, so that a map
// naming a link matches the working directory the kernel reports.
std::string CanonicalHostPath(std::string_view path) {
  std::string lexical = LexicalHostPath(path);
  char resolved[PATH_MAX];
  if (realpath(lexical.c_str(), resolved) != nullptr) return resolved;
  return lexical;
}

// Whether `root` is `path` or one of its parent folders.
bool IsHostPrefix(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  if (path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

bool Fail(std::string* error, std::string text) {
  // The map and the working directory are host text: shown, never raw.
  if (error != nullptr) *error = std::string(kDrivesVariable) + ": " + Utf8Shown(text);
  return false;
}

// Fail with the map as given and the working directory (and where its links
// lead, when that differs) behind the text, so that a sysop sees what was
// tried, not only what is wrong.
bool FailWithSetting(std::string* error, const std::string& text, std::string_view map,
                     std::string_view hostCwd) {
  std::string setting = " (map '" + std::string(map) + "', working directory " +
                        std::string(hostCwd);
  const std::string canonical = CanonicalHostPath(hostCwd);
  if (canonical != hostCwd) setting += ", which is " + canonical;
  return Fail(error, text + setting + ")");
}

}  // namespace

bool InitDrives(std::string* error) {
  const char* map = getenv(kDrivesVariable);
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    return Fail(error, "the working directory cannot be read (map '" +
                           std::string(map == nullptr ? "" : map) + "')");
  }
  return InitDrivesFrom(map == nullptr ? "" : map, cwd, error);
}

bool InitDrivesFrom(std::string_view map, std::string_view hostCwd, std::string* error) {
  DriveState fresh;
  std::string_view text = TrimSpaces(map);
  if (text.empty()) text = "C=/";
  bool any = false;
  for (std::string_view entry : Split(text, ';')) {
    entry = TrimSpaces(entry);
    if (entry.empty()) continue;
    int index = entry.size() >= 2 ? DriveIndex(entry[0]) : -1;
    if (index < 0 || entry[1] != '=') {
      return FailWithSetting(error, "malformed entry \"" + std::string(entry) +
                             "\" (expected a drive letter, \"=\" and a host folder, "
                             "as in C=/srv/fido)", map, hostCwd);
    }
    std::string_view folder = TrimSpaces(entry.substr(2));
    if (folder.empty() || folder[0] != '/') {
      return FailWithSetting(error, "drive " + std::string(1, static_cast<char>('A' + index)) +
                             " needs an absolute host folder, not \"" + std::string(folder) +
                             "\"", map, hostCwd);
    }
    if (fresh.drives[index].mapped) {
      return FailWithSetting(error, "drive " + std::string(1, static_cast<char>('A' + index)) +
                             " is mapped twice", map, hostCwd);
    }
    fresh.drives[index].mapped = true;
    fresh.drives[index].hostRoot = CanonicalHostPath(folder);
    fresh.drives[index].mappedRoot = LexicalHostPath(folder);
    any = true;
  }
  if (!any) return FailWithSetting(error, "the map maps no drive", map, hostCwd);

  std::string cwd = CanonicalHostPath(hostCwd);
  int best = -1;
  for (int i = 0; i < 26; ++i) {
    const Drive& drive = fresh.drives[i];
    if (!drive.mapped || !IsHostPrefix(drive.hostRoot, cwd)) continue;
    if (best < 0 || drive.hostRoot.size() > fresh.drives[best].hostRoot.size()) best = i;
  }
  if (best < 0) {
    return FailWithSetting(error,
                           "the working directory lies outside every mapped drive; map a drive "
                           "whose folder holds it",
                           map, hostCwd);
  }
  Drive& current = fresh.drives[best];
  std::string_view below = std::string_view(cwd).substr(current.hostRoot == "/" ? 0 : current.hostRoot.size());
  for (std::string_view part : Split(below, '/')) {
    if (part.empty()) continue;
    std::string cp437;
    if (!Utf8ToCp437(part, &cp437)) {
      return FailWithSetting(error,
                             "the working directory has a folder name that code page 437 "
                             "cannot hold",
                             map, hostCwd);
    }
    if (!current.currentDir.empty()) current.currentDir += '\\';
    current.currentDir += DosUpper(cp437);
  }
  fresh.current = static_cast<char>('A' + best);
  state = fresh;
  ForgetFolderMemos();
  return true;
}

char CurrentDrive() { return state.current; }

bool DriveMapped(char drive) {
  int index = DriveIndex(drive);
  return index >= 0 && state.drives[index].mapped;
}

namespace {

// Appends the DOS path components of `text` (separated by "\\" or "/") to
// the full path `result` (a drive, ":\\" and components joined by "\\"):
// "." is dropped, ".." drops the last component but never the root, and with
// `upper` the letters a..z are upper-cased.
void AppendComponents(std::string* result, std::string_view text, bool upper) {
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\\' && text[end] != '/') ++end;
    std::string_view part = text.substr(i, end - i);
    i = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (result->size() > 3) result->resize(std::max<size_t>(result->rfind('\\'), 3));
      continue;
    }
    if (result->size() > 3) *result += '\\';
    const size_t at = result->size();
    result->append(part);
    if (upper) {
      for (size_t k = at; k < result->size(); ++k) {
        char& c = (*result)[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
}

}  // namespace

namespace {

// What each byte is to IsFullDosPath: most bytes of a full path are plain,
// so one look-up tells them apart.
enum FullPathByte : uint8_t { kPlainByte, kBackslashByte, kDotByte, kRefusedByte };

constexpr std::array<uint8_t, 256> kFullPathBytes = [] {
  std::array<uint8_t, 256> bytes{};
  bytes['\\'] = kBackslashByte;
  bytes['.'] = kDotByte;
  bytes['/'] = kRefusedByte;
  for (int c = 'a'; c <= 'z'; ++c) bytes[c] = kRefusedByte;
  return bytes;
}();

}  // namespace

bool IsFullDosPath(std::string_view path) {
  if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\') {
    return false;
  }
  // Where the current component began, and whether it is all dots so far.
  size_t partStart = 3;
  bool dotsOnly = true;
  for (size_t i = 3; i < path.size(); ++i) {
    const uint8_t kind = kFullPathBytes[static_cast<uint8_t>(path[i])];
    if (kind == kPlainByte) {
      dotsOnly = false;
    } else if (kind == kBackslashByte) {
      const size_t length = i - partStart;
      // Only the end may follow a backslash directly; "." and ".." go.
      if (length == 0 || (dotsOnly && length <= 2)) return false;
      partStart = i + 1;
      dotsOnly = true;
    } else if (kind == kRefusedByte) {
      return false;
    }
  }
  const size_t length = path.size() - partStart;
  return !(length > 0 && dotsOnly && length <= 2);
}

std::string FullPath(std::string_view path) {
  // Most paths the program passes on are full already.
  if (IsFullDosPath(path)) return std::string(path);
  char drive = state.current;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    drive = path[0] == '/' ? '\\' : path[0];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
    rest = path.substr(2);
  }
  std::string result;
  bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  int index = DriveIndex(drive);
  const std::string* current =
      !rooted && index >= 0 && state.drives[index].mapped ? &state.drives[index].currentDir : nullptr;
  result.reserve(4 + rest.size() + (current != nullptr ? current->size() + 1 : 0));
  result += drive;
  result += ":\\";
  if (current != nullptr) AppendComponents(&result, *current, false);
  AppendComponents(&result, rest, true);
  // A trailing backslash of the input stays; a relative path that names the
  // current directory itself ends in one too.
  char lastChar = rest.empty() ? '\\' : rest.back();
  if (result.size() > 3 && (lastChar == '\\' || lastChar == '/')) result += '\\';
  return result;
}

bool ResolveDosPath(std::string_view dosPath, Freshness freshness, HostResolution* out,
                    int* error) {
  // Most paths come full already; only the others are expanded into a copy.
  std::string expanded;
  std::string_view full = dosPath;
  if (!IsFullDosPath(dosPath)) {
    expanded = FullPath(dosPath);
    full = expanded;
  }
  int index = DriveIndex(full[0]);
  if (index < 0 || !state.drives[index].mapped) {
    *error = kDosPathNotFound;
    return false;
  }
  const std::string& driveRoot = state.drives[index].hostRoot;
  std::string_view rest = std::string_view(full).substr(3);
  // A path written as a folder's ("C:\\PEND\\") is the folder a search or a
  // test of one of its entries goes to: the memo keeps it whole.
  const bool folderForm = !rest.empty() && rest.back() == '\\';
  if (folderForm) rest.remove_suffix(1);
  *out = HostResolution();
  if (rest.empty()) {
    out->hostPath = driveRoot;
    out->exists = true;
    out->kind = EntryKind::kDirectory;
    return true;
  }
  const std::string_view wholeDos = std::string_view(full).substr(0, 3 + rest.size());
  if (freshness == Freshness::kTrustFound) {
    const PathMemo* memo = folderForm ? FindFolderMemo(wholeDos) : nullptr;
    if (!folderForm && entryMemo.generation == ListingsGeneration() &&
        entryMemo.dosPath == wholeDos) {
      memo = &entryMemo;
    }
    if (memo != nullptr) {
      out->hostPath = memo->hostPath;
      out->hostDir = memo->parentDir;
      out->lastDos = std::string(rest.substr(rest.rfind('\\') + 1));
      out->exists = true;
      out->kind = memo->kind;
      out->trusted = true;
      return true;
    }
  }
  // Whether a component was taken on trust from a cached listing: a failure
  // met after that may only mean that the listing is out of date, and the
  // path is resolved again with every listing checked.
  bool trusted = false;
  size_t start = 0;
  // Where the last component begins, and whether the walk up to it was all
  // found in cached listings (so that the memo may keep it).
  size_t lastStart = rest.rfind('\\') + 1;
  bool memorable = freshness == Freshness::kTrustFound && lastStart > 0;
  bool wholeMemorable = folderForm && freshness == Freshness::kTrustFound;
  const std::string_view dosFolder = std::string_view(full).substr(0, 3 + lastStart - 1);
  const PathMemo* memo = memorable ? FindFolderMemo(dosFolder) : nullptr;
  // The folder the walk stands in: where it begins (a memo's folder or the
  // drive's) is looked at in place, and only a folder walked into is built.
  const std::string* host = memo != nullptr ? &memo->hostPath : &driveRoot;
  std::string walked;
  if (memo != nullptr) {
    start = lastStart;
    trusted = true;
    memorable = false;
  }
  for (;;) {
    size_t end = rest.find('\\', start);
    bool last = end == std::string_view::npos;
    std::string_view part = rest.substr(start, last ? std::string_view::npos : end - start);
    if (part.find('\0') != std::string_view::npos) {
      *error = kDosPathNotFound;
      return false;
    }
    std::string name;
    bool exists = false;
    FoundEntry entry;
    int err = 0;
    FolderLookup lookup = FindFolderEntry(*host, part, freshness, &entry, &err);
    // "NOTES." means NOTES to DOS; a host name with the dot itself comes first.
    std::string_view dosMeaning = WithoutEmptyExtension(part);
    if (lookup == FolderLookup::kMissing && dosMeaning.size() != part.size()) {
      part = dosMeaning;
      lookup = FindFolderEntry(*host, part, freshness, &entry, &err);
    }
    switch (lookup) {
      case FolderLookup::kFound:
        name = std::move(entry.hostName);
        exists = true;
        trusted = trusted || entry.trusted;
        break;
      case FolderLookup::kMissing:
        name = Cp437ToUtf8(DosLower(part));
        break;
      case FolderLookup::kUnlistable: {
        // A folder that may be entered but not read: only the usual spellings
        // of the name can be tried.
        memorable = false;
        wholeMemorable = false;
        std::string lowerName = Cp437ToUtf8(DosLower(part));
        name = lowerName;
        entry.kind = EntryKind::kUnknown;
        for (const std::string& candidate : {lowerName, Cp437ToUtf8(part)}) {
          struct stat st;
          if (stat(JoinHostPath(*host, candidate).c_str(), &st) == 0) {
            name = candidate;
            exists = true;
            break;
          }
        }
        break;
      }
      case FolderLookup::kNoFolder:
        if (trusted) return ResolveDosPath(dosPath, Freshness::kChecked, out, error);
        *error = (err == ENOENT || err == ENOTDIR) ? kDosPathNotFound : DosErrorFromErrno(err);
        return false;
    }
    if (!last) {
      if (!exists) {
        if (trusted) return ResolveDosPath(dosPath, Freshness::kChecked, out, error);
        *error = kDosPathNotFound;
        return false;
      }
      std::string next = JoinHostPath(*host, name);
      start = end + 1;
      if (start == lastStart && memorable) KeepFolderMemo(dosFolder, next, *host, entry.kind);
      walked = std::move(next);
      host = &walked;
      continue;
    }
    if (exists && wholeMemorable) {
      // The memo kept may take the place of the one `host` points into.
      if (host != &walked) {
        walked = *host;
        host = &walked;
      }
      KeepFolderMemo(wholeDos, JoinHostPath(*host, name), *host, entry.kind);
    }
    // Joined as JoinHostPath joins, in place, so that a record the caller
    // keeps from call to call keeps its room.
    std::string& hostPath = out->hostPath;
    hostPath = *host;
    if (hostPath.empty() || hostPath.back() != '/') hostPath += '/';
    hostPath += name;
    if (host == &walked) {
      out->hostDir = std::move(walked);
    } else {
      out->hostDir = *host;
    }
    out->lastDos = std::string(part);
    out->exists = exists;
    out->kind = exists ? entry.kind : EntryKind::kUnknown;
    out->trusted = trusted;
    if (exists && !folderForm) {
      entryMemo.dosPath = wholeDos;
      entryMemo.hostPath = out->hostPath;
      entryMemo.parentDir = out->hostDir;
      entryMemo.kind = out->kind;
      entryMemo.generation = ListingsGeneration();
    }
    return true;
  }
}

bool ResolveHostPath(std::string_view dosPath, std::string* hostPath, int* error) {
  HostResolution resolution;
  if (!ResolveDosPath(dosPath, Freshness::kChecked, &resolution, error)) return false;
  *hostPath = resolution.hostPath;
  return true;
}

bool LiteralHostPath(std::string_view dosPath, std::string* hostPath) {
  if (dosPath.size() < 3 || dosPath[1] != ':' || dosPath[2] != '\\') return false;
  const int index = DriveIndex(dosPath[0]);
  if (index < 0 || !state.drives[index].mapped) return false;
  std::string host = state.drives[index].hostRoot;
  std::string_view rest = dosPath.substr(3);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  if (rest.empty()) {
    *hostPath = host;
    return true;
  }
  for (std::string_view part : Split(rest, '\\')) {
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) {
      return false;
    }
    // A Linux tool takes the subject's bytes as they are: a code page 437
    // letter stays its byte, which no UTF-8 host name holds.
    host = JoinHostPath(host, part);
  }
  *hostPath = std::move(host);
  return true;
}

namespace {

// The device and inode of the folder `dosPath` names; false when there is none.
bool FolderIdentity(std::string_view dosPath, dev_t* device, ino_t* inode) {
  std::string full = FullPath(dosPath);
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  std::string host;
  int error = 0;
  if (!ResolveHostPath(full, &host, &error)) return false;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *device = st.st_dev;
  *inode = st.st_ino;
  return true;
}

}  // namespace

bool SameHostFolder(std::string_view a, std::string_view b) {
  dev_t deviceA = 0, deviceB = 0;
  ino_t inodeA = 0, inodeB = 0;
  return FolderIdentity(a, &deviceA, &inodeA) && FolderIdentity(b, &deviceB, &inodeB) &&
         deviceA == deviceB && inodeA == inodeB;
}

bool MappedHostPath(std::string_view dosPath, Freshness freshness, std::string* mapped,
                    HostResolution* resolution, int* error) {
  std::string full = FullPath(dosPath);
  if (full.size() > 3 && full.back() == '\\') full.pop_back();
  if (!ResolveDosPath(full, freshness, resolution, error)) return false;
  // Walked from the folder the map names, so that links of the map's own
  // path (resolved once at start) are judged too.
  const Drive& drive = state.drives[DriveIndex(full[0])];
  *mapped = resolution->hostPath;
  if (drive.mappedRoot != drive.hostRoot && IsHostPrefix(drive.hostRoot, *mapped)) {
    *mapped = drive.mappedRoot +
              (drive.hostRoot == "/" ? *mapped : mapped->substr(drive.hostRoot.size()));
  }
  return true;
}

bool DosPathFollowsLinkRule(std::string_view dosPath, LinkRefusal* refusal) {
  HostResolution resolution;
  std::string mapped;
  int error = 0;
  if (!MappedHostPath(dosPath, Freshness::kChecked, &mapped, &resolution, &error)) return true;
  LinkWalk reached;
  return HostPathFollowsLinkRule(mapped, refusal, &reached);
}

// The resolution of the file the link rule looked at last: kept from call
// to call only for its strings' room, rewritten whole by every call.
HostResolution linkLookResolution;

bool DosFileFollowsLinkRule(std::string_view dosPath, LinkRefusal* refusal) {
  // The file a send job has just tested again resolves from that test's memo.
  HostResolution& resolution = linkLookResolution;
  int error = 0;
  if (!ResolveDosPath(dosPath, Freshness::kTrustFound, &resolution, &error) ||
      !resolution.exists) {
    return true;
  }
  // A listing's type comes from the entry itself, which a link's never is.
  if (resolution.kind == EntryKind::kFile || resolution.kind == EntryKind::kDirectory) {
    return true;
  }
  struct stat st;
  if (lstat(resolution.hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  return DosPathFollowsLinkRule(dosPath, refusal);
}

namespace {

void SplitHostPath(const std::string& hostPath, std::string* dir, std::string* name) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) {
    dir->clear();
    *name = hostPath;
    return;
  }
  *dir = slash == 0 ? "/" : hostPath.substr(0, slash);
  *name = hostPath.substr(slash + 1);
}

}  // namespace

void NoteHostEntryAdded(const std::string& hostPath) {
  std::string dir, name;
  SplitHostPath(hostPath, &dir, &name);
  if (!name.empty()) NoteFolderEntryAdded(dir, name);
}

void NoteHostEntryRemoved(const std::string& hostPath) {
  std::string dir, name;
  SplitHostPath(hostPath, &dir, &name);
  if (!name.empty()) NoteFolderEntryRemoved(dir, name);
}

}  // namespace platform
