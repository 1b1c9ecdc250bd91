// The link rule's walk of a host path, which the drive map's DOS forms of
// the rule (drives.h), the folder cache's held handles (folder_cache.h) and
// the file services all go through, and the record of the last link it
// refused. A piece of its own below both the drive map and the folder
// cache: it walks the host's folders themselves, never a cached listing or
// a drive, so the folder cache, which the drive map's resolution uses,
// walks a path without reaching the drive map.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// The link rule, for the paths the program writes through and the files it
// reads into a message or attaches: walking a host path from "/", each
// symbolic link met is followed when root or the effective user owns it, or
// when the folder that holds it is owned by root or the effective user and
// has no group or other write bit. Nobody else could have planted such a
// link, nor can they change the folder's bits to plant one. With an access
// list the group bits of the mode are its mask, so a list that lets anyone
// else write the folder counts as group write.
struct LinkRefusal {
  std::string link;       // the host path of the refused link, as the walk met it
  uid_t owner = 0;        // the link's owner
  std::string ownerName;  // the owner's login name; empty when the host knows none
};

// Where a walk under the link rule ended.
struct LinkWalk {
  bool exists = false;  // the whole path leads to an entry
  dev_t device = 0;     // that entry's device and inode, when it exists
  ino_t inode = 0;
  bool folderReached = false;  // the folder that holds the last entry was reached
  std::string folderPath;      // that folder as the walk reached it, without links
  std::string name;            // the last entry's name in it (a link's target's, when the
                               // path ends in a link)
  int folderFd = -1;           // asked for: an O_PATH handle on that folder, which the
                               // caller closes; -1 when the walk went by path
  bool endsInLink = false;     // the path's last component is a link, followed
  bool tooManyLinks = false;   // more links than the kernel follows: a loop
};

// Walks the absolute host path `hostPath` under the link rule: each
// component is looked at through a handle on the folder before it (O_PATH,
// never following a link), so that a swap behind the walk cannot send it
// elsewhere; where the host cannot open such handles (or a planned fault
// lacks kLackFolderHandles) the walk goes by path. Returns true iff no link
// on the way is refused, with `*reached` telling where it ended (a missing
// component ends it: nothing there can be followed). On false `*refusal`
// names the first refused link.
// With `holdFolder` the handle on the folder reached is kept in
// `reached->folderFd`, for creates and opens relative to it that no swap of
// the path behind the walk can redirect.
bool HostPathFollowsLinkRule(const std::string& hostPath, LinkRefusal* refusal,
                             LinkWalk* reached, bool holdFolder = false);

// The last refusal of the link rule: a walk that refuses a link notes it,
// and so does a host call that applies the rule (DosOpenAppend,
// DosWriteNewFile).
const LinkRefusal& LastLinkRefusal();
void NoteLinkRefusal(const LinkRefusal& refusal);

// `dir` joined with `name` by "/" (the root "/" gets no second slash).
std::string JoinHostPath(const std::string& dir, std::string_view name);

// `refusal` as the program shows it: the link's host path and its owner,
// "/srv/c/LOGS (owner nobody, uid 65534)".
std::string LinkRefusalText(const LinkRefusal& refusal);

}  // namespace platform
