// What a DOS path resolves to on the host and how far the resolution may
// trust the folder cache: the types that the drive map's resolution
// (drives.h), the folder cache behind it (folder_cache.h) and the file
// services share, apart from all three so that none includes another for
// them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An entry's type as the folder's listing gave it; a hint only, since the
// entry may have been replaced since the listing was read.
enum class EntryKind : uint8_t {
  kUnknown = 0,    // the file system does not say (or a symbolic link)
  kFile = 1,       // a plain file
  kDirectory = 2,  // a folder
  kOther = 3,      // a pipe, socket or device
};

// How far a look-up may trust the cached listing.
enum class Freshness {
  kTrustFound,  // a name the listing holds is answered without a stat of the folder
  kChecked,     // the listing is checked against the folder's stat first
};

// The result of resolving a DOS path on the host.
struct HostResolution {
  std::string hostPath;  // the whole host path
  std::string hostDir;   // the folder holding the last component (empty for a drive root)
  std::string lastDos;   // the last DOS component as given (empty for a drive root)
  bool exists = false;   // the last component was found (a drive root always is)
  EntryKind kind = EntryKind::kUnknown;  // the last component's kind as listed
  bool trusted = false;  // some component was answered without a stat of its folder,
                         // so a host call that finds no such entry should resolve
                         // again with Freshness::kChecked
};

}  // namespace platform
