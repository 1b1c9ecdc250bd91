// The drive map: DOS drive letters over host directories, the current drive
// and each drive's current directory, DOS full-path expansion, and the
// resolution of DOS paths to host paths (case-insensitive, component by
// component, over a cached listing of each folder).
//
// NETATTACH_DRIVES='C=/srv/fido;D=/mnt/files' maps letters to host folders;
// unset or empty it is 'C=/'. The current drive is the one whose host folder
// is the longest prefix of the working directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_resolution.h"
#include "platform/link_rule.h"

namespace platform {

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

// Resolves `dosPath` (expanded with FullPath first) component by component.
// Returns false with a DOS error code (3 when the drive is not mapped or a
// folder on the way is missing) on failure.
bool ResolveDosPath(std::string_view dosPath, Freshness freshness, HostResolution* out,
                    int* error);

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
// also kept as LastLinkRefusal (link_rule.h).
bool DosPathFollowsLinkRule(std::string_view dosPath, LinkRefusal* refusal);

// DosPathFollowsLinkRule for a file of a folder that has just passed it
// (a SEND folder's entries): only the file's own entry is asked of the host,
// and only when the folder's listing does not show it as a plain file or a
// folder; an entry that is a link is walked whole. The path resolved last
// (the file's test just before) is not resolved again while no cached
// listing has changed.
bool DosFileFollowsLinkRule(std::string_view dosPath, LinkRefusal* refusal);

// Tells the folder cache that the program itself created or removed the host
// entry `hostPath`, so that later look-ups see the change at once.
void NoteHostEntryAdded(const std::string& hostPath);
void NoteHostEntryRemoved(const std::string& hostPath);

}  // namespace platform
