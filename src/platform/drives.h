// The drive map: DOS drive letters over host directories, the current drive
// and each drive's current directory, DOS full-path expansion, and the
// resolution of DOS paths to host paths (case-insensitive, component by
// component, over a cached listing of each folder).
//
// NETATTACH_DRIVES='C=/srv/fido;D=/mnt/files' maps letters to host folders;
// unset or empty it is 'C=/'. The current drive is the one whose host folder
// is the longest prefix of the working directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

enum class Freshness;
struct HostResolution;

// Reads NETATTACH_DRIVES and the working directory and sets up the drives.
// Returns false with a message naming the variable in `*error` when the map is
// malformed or the working directory lies outside every mapped drive; the
// message ends with the map as given and the working directory.
// Called once at program start; tests call it again after changing either.
bool InitDrives(std::string* error);

// Sets up the drives from an explicit map text and host working directory
// (the same syntax as NETATTACH_DRIVES), for tests. Same result as InitDrives.
bool InitDrivesFrom(std::string_view map, std::string_view hostCwd, std::string* error);

// The current drive's letter, "A".."Z".
char CurrentDrive();

// Returns true iff `drive` (either case) is mapped.
bool DriveMapped(char drive);

// DOS full-path expansion of `path`: drive and root added, "/" taken as "\\",
// letters a..z upper-cased, "." and ".." resolved (never above the root), a
// result ending in ":" gets "\\", a trailing "\\" of the input stays. The
// empty path gives the current directory of the current drive with "\\".
// No length limit is applied here.
std::string FullPath(std::string_view path);

// Whether `path` is already what FullPath makes of it (checked without
// building anything; FullPath gives such a path back as it is): a drive
// letter A..Z, ":\\" and components joined by single backslashes, none "."
// or "..", no "/" and no letter a..z; a trailing backslash may follow.
bool IsFullDosPath(std::string_view path);

// Maps the full DOS path `dosPath` (as FullPath returns it) to a host path.
// Each existing component is found by comparing names after upper-casing; an
// existing entry keeps its host name. A component "NAME." with a lone
// trailing dot that no host name matches means NAME, as under DOS. A last
// component that does not exist is given in lower case, so that new files
// are created under lower-case names.
// Returns false with a DOS error code (3, path not found) when the drive is
// not mapped or a directory on the way does not exist.
bool ResolveHostPath(std::string_view dosPath, std::string* hostPath, int* error);

// The host path that a tool knowing the drive map but not the DOS rules of
// case makes of the full DOS path `dosPath` (as FullPath returns it): the
// drive's host folder followed by each component exactly as spelt, byte
// for byte (a code page 437 letter is not turned into UTF-8, as such a tool
// does not), joined by "/". Nothing is looked up, so the
// path may name nothing: `C:\OUT\NODES.ZIP` is `/srv/fido/OUT/NODES.ZIP`
// under `C=/srv/fido`, whatever the case of the host's names. Returns false
// when the drive is not mapped or a component is empty, "." or "..".
bool LiteralHostPath(std::string_view dosPath, std::string* hostPath);

// Returns true iff the DOS paths `a` and `b` (each expanded with FullPath, a
// trailing backslash allowed) both name existing folders that are one folder
// on the host (the same device and inode, symbolic links followed), however
// either is spelt. False when either is missing or not a folder.
bool SameHostFolder(std::string_view a, std::string_view b);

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

// The host path of the DOS path `dosPath` (expanded with FullPath) as the
// drive map names the drive's folder, links not yet followed, which is what
// the link rule walks; false with the DOS error code when it does not
// resolve. `*resolution` is the resolution it came from.
bool MappedHostPath(std::string_view dosPath, Freshness freshness, std::string* mapped,
                    HostResolution* resolution, int* error);

// The DOS path `dosPath` (expanded with FullPath) walked under the link rule
// from "/", through the drive's folder as the drive map names it. Returns
// true iff no link on the way is refused (a path that does not resolve
// refuses nothing); false with `*refusal` naming the link. The refusal is
// also kept as LastLinkRefusal.
bool DosPathFollowsLinkRule(std::string_view dosPath, LinkRefusal* refusal);

// DosPathFollowsLinkRule for a file of a folder that has just passed it
// (a SEND folder's entries): only the file's own entry is asked of the host,
// and only when the folder's listing does not show it as a plain file or a
// folder; an entry that is a link is walked whole.
bool DosFileFollowsLinkRule(std::string_view dosPath, LinkRefusal* refusal);

// The last refusal of the link rule met by DosPathFollowsLinkRule or by a
// host call that applies the rule (DosOpenAppend, DosWriteNewFile).
const LinkRefusal& LastLinkRefusal();
void NoteLinkRefusal(const LinkRefusal& refusal);

// `refusal` as the program shows it: the link's host path and its owner,
// "/srv/c/LOGS (owner nobody, uid 65534)".
std::string LinkRefusalText(const LinkRefusal& refusal);

// Tells the folder cache that the program itself created or removed the host
// entry `hostPath`, so that later look-ups see the change at once.
void NoteHostEntryAdded(const std::string& hostPath);
void NoteHostEntryRemoved(const std::string& hostPath);

}  // namespace platform
