// Inside the host layer: the folder cache behind name resolution and
// directory search. Each host folder's listing is kept as the DOS side sees
// it (host name, DOS name, hidden) with an index from upper-case DOS name to
// entry, so that resolving a name in a folder of tens of thousands of
// entries costs one stat of the folder and one hash look-up. A listing is
// trusted while the folder's stat (device, inode, modification and change
// times to the nanosecond) is unchanged, so entries made or removed by the
// mailer are seen; the program's own creates and deletes update it in place.
//
// Only drives.cc and files.cc use this header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One host entry of a folder.
struct FolderEntry {
  std::string hostName;  // the entry's name on the host (UTF-8)
  std::string dosName;   // the name searches show: 8.3, upper case, code page
                         // 437, without a leading dot; empty when not 8.3
  bool hidden = false;   // the host name begins with "."
  bool listed = false;   // dosName is set and no earlier entry has that name,
                         // so searches show this entry
};

enum class FolderLookup {
  kFound,       // *entry is the first entry of that name in directory order
  kMissing,     // the folder holds no entry of that name
  kUnlistable,  // the folder exists but may not be read (no read permission)
  kNoFolder,    // no folder there; *err is the errno
};

// Looks up one DOS path component in the host folder `hostDir`, comparing
// DosUpper of the host name's code page 437 form with DosUpper of `dosName`.
// Host names without a code page 437 form are never found. A hidden entry is
// also found under its name without the dot when that is a valid 8.3 name.
FolderLookup FindFolderEntry(const std::string& hostDir, std::string_view dosName,
                             FolderEntry* entry, int* err);

// Reads `hostDir` afresh, stores the listing in the cache and returns its
// entries in directory order ("." and ".." and names without a code page 437
// form left out). The pointer stays valid until the next call into the
// cache. Returns nullptr with the errno in `*err` when it cannot be read.
const std::vector<FolderEntry>* ReadFolderAfresh(const std::string& hostDir, int* err);

// The program itself created or removed `hostName` in `hostDir`: a cached
// listing of that folder is updated in place and its stored stat refreshed.
void NoteFolderEntryAdded(const std::string& hostDir, const std::string& hostName);
void NoteFolderEntryRemoved(const std::string& hostDir, const std::string& hostName);

// `dir` joined with `name` by "/" (the root "/" gets no second slash).
std::string JoinHostPath(const std::string& dir, std::string_view name);

// The result of resolving a DOS path on the host.
struct HostResolution {
  std::string hostPath;  // the whole host path
  std::string hostDir;   // the folder holding the last component (empty for a drive root)
  std::string lastDos;   // the last DOS component as given (empty for a drive root)
  bool exists = false;   // the last component was found (a drive root always is)
};

// Resolves `dosPath` (expanded with FullPath first) component by component.
// Returns false with a DOS error code (3 when the drive is not mapped or a
// folder on the way is missing) on failure.
bool ResolveDosPath(std::string_view dosPath, HostResolution* out, int* error);

}  // namespace platform
