// DOS file services over host files: create, open with a DOS open-mode byte,
// seek, block read and write reporting the count transferred, close,
// delete, and the DOS directory search with 8.3 wildcards and attribute
// masks. Failures are reported as DOS error codes, translated from errno in
// one place (DosErrorFromErrno). Paths are DOS paths in code page 437; they
// are expanded with FullPath and resolved with ResolveHostPath.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/drives.h"

namespace platform {

// DOS file attribute bits.
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// Search masks: plain and read-only files only; entries of every kind.
constexpr uint8_t kSearchOrdinaryFiles = kAttrArchive;
constexpr uint8_t kSearchEveryEntry = 0x3F;

// Open-mode byte: access in bits 0..2 (0 read, 1 write, 2 read/write),
// sharing in bits 4..6 (accepted, not enforced: the host has no mandatory
// locks).
enum : uint8_t {
  kOpenRead = 0,
  kOpenWrite = 1,
  kOpenReadWrite = 2,
};

// An open file; -1 is no file.
using FileHandle = int;

// Opens the file `path` for appending, creating it (empty, under its name in
// lower case) when no entry of that name exists. Every write goes to the end
// of the file as it then is, so two processes' lines never overwrite each
// other, and nothing in the file is ever cut. Every component of the path
// from "/" is walked under the link rule (see HostPathFollowsLinkRule), each
// link of a chain alike; a refused link gives kDosAccessDenied with
// `*untrustedLink` set and LastLinkRefusal naming it, and nothing it leads
// to is opened or created. The file is opened, or created exclusively,
// relative to a handle on the folder the walk reached, never following a
// link there, so that a swap behind the walk cannot redirect it. A directory, pipe or device,
// a link that leads nowhere and a file without any write permission bit give
// kDosAccessDenied too. The handle may be written, not read.
bool DosOpenAppend(std::string_view path, FileHandle* handle, int* error, bool* untrustedLink);

// Returns true iff the host path that DosOpenAppend opened `handle` by
// still leads (following its links, as the open did) to the very file the
// handle holds: one stat of the path, compared by device and inode with the
// file as it was opened. False when the path names nothing now or another
// file (the file was renamed away or removed), when it cannot be looked at,
// and for a handle that DosOpenAppend did not give: a caller that holds the
// file opens the path again.
bool DosAppendPathStillNames(FileHandle handle);

// Opens the existing file `path` with the open-mode byte `mode`. A directory
// or a read-only file asked for write access gives kDosAccessDenied.
bool DosOpen(std::string_view path, uint8_t mode, FileHandle* handle, int* error);

// Moves to byte `offset` from the start of the file.
bool DosSeek(FileHandle handle, uint32_t offset, int* error);

// Reads up to `count` bytes; `*done` is the count read (0 at the end). A
// plain file gives fewer only at its end, so a short read ends the call.
bool DosRead(FileHandle handle, void* buffer, uint32_t count, uint32_t* done, int* error);

// Writes `count` bytes; `*done` is the count written. A short write (a full
// disk) is reported as success with `*done` < `count`, as DOS does.
bool DosWrite(FileHandle handle, const void* buffer, uint32_t count, uint32_t* done,
              int* error);

bool DosClose(FileHandle handle, int* error);

// Deletes the file `path`. A directory or a read-only file gives
// kDosAccessDenied, as under DOS.
bool DosDelete(std::string_view path, int* error);

// Returns true iff `path` names an existing directory. The empty path and a
// drive root ("C:\\") are directories when the drive is mapped.
bool DosIsDirectory(std::string_view path);

// DosIsDirectory that tells "no such directory" from "cannot tell": when it
// returns false, `*error` is kDosOk if the path names no directory (nothing
// there, or a file), else the DOS error code of the folder on the way that
// could not be read or the entry that could not be stat'ed.
bool DosIsDirectory(std::string_view path, int* error);

// Returns true iff `path` names an ordinary file now, asked of the host: a
// plain file that is not hidden, as a search for ordinary files would list
// it. The name resolves through the cached listings like every other.
bool DosIsOrdinaryFile(std::string_view path);

// DosIsOrdinaryFile that tells a file gone or no longer ordinary (`*error`
// kDosOk) from one whose look-up failed otherwise (`*error` the DOS error
// code: the stat or a folder listing on the way failed with EIO, EACCES...).
bool DosIsOrdinaryFile(std::string_view path, int* error);

// What the running user may do with an entry, as bits for DosUserMay.
enum AccessNeed : uint8_t { kMayRead = 1, kMayWrite = 2, kMaySearch = 4 };

// Returns true iff the user the process runs as may now do every `need` bit
// with the entry `path` (expanded with FullPath and resolved): read it,
// write it (create and delete entries, for a folder), search it. The host's
// own test decides, so permission bits, access lists and file systems
// mounted read-only all count, and root passes everything but the last. A
// missing entry gives false.
bool DosUserMay(std::string_view path, uint8_t need);

// One entry found by a directory search.
struct DosDirEntry {
  std::string name;  // DOS name as listed, code page 437 (hidden: without the dot)
  uint8_t attr = 0;  // kAttr* bits
  uint32_t size = 0; // bytes; 0 for a directory
  // Where the search found the entry, for DosOpenFound: opaque, like the
  // reserved bytes of a DOS search record; kNotPlaced for a literal name.
  size_t place = kNotPlaced;
  static constexpr size_t kNotPlaced = static_cast<size_t>(-1);
};

struct FolderListing;  // the host layer's listing of one folder
struct SharedFolderHandle;  // a folder handle the host layer's cache holds

// A directory search in progress. A search reads its folder afresh when it
// starts and then goes through that listing as DosFindNext asks, holding the
// folder open for the entries' attributes; entries the program itself
// creates in the folder meanwhile are not found by it. Ending the search
// (DosFindNext reporting no more files, a new DosFindFirst, or the record
// going out of scope) releases what it holds.
struct DosSearch {
  // Set before DosFindFirst by a caller that reads only the names of the
  // entries found (and the directory, hidden and archive bits): their
  // read-only bits and sizes are then left clear, which spares a stat of
  // every entry whose type the folder's listing tells.
  bool namesOnly = false;
  // Set before DosFindFirst for a search whose order matters (a SEND
  // folder's): wildcard searches then list the entries in the byte order of
  // their DOS names, not in the host's arbitrary order.
  bool sorted = false;
  // Set before DosFindFirst by a caller that opens what it found after the
  // last entry (DosOpenFound): the folder and its listing then stay held
  // until a new DosFindFirst or the record going out of scope.
  bool holdAfterEnd = false;

  std::shared_ptr<FolderListing> listing;  // the folder being searched; null when none
  std::vector<size_t> order;  // sorted: where the entries found are in the listing, in order
  size_t next = 0;       // where in the listing (sorted: in `order`) DosFindNext looks first
  size_t end = 0;        // where the listing ended when the search started
  int folderFd = -1;     // the folder, open for the attribute look-ups; -1 when none
  // Set when `folderFd` is the folder cache's own handle on the folder,
  // borrowed instead of opening another; it stays open while borrowed.
  std::shared_ptr<const SharedFolderHandle> borrowedFolder;
  std::string pattern;   // the last component of the search pattern
  DosPatternForm patternForm;  // `pattern` as the matches compare by it
  uint8_t attrMask = 0;  // the attribute mask of the search

  DosSearch() = default;
  ~DosSearch();
  DosSearch(const DosSearch&) = delete;
  DosSearch& operator=(const DosSearch&) = delete;
};

// Starts a search for `pattern` (a DOS path whose last component may hold
// wildcards) with the attribute mask `attrMask`: plain and read-only files are
// always found, hidden, system and directory entries only when their bit is
// in the mask; "." and ".." and names without a code page 437 form are never
// found. A pattern with wildcards finds valid 8.3 names only; a literal name
// finds its entry whether or not it is 8.3 (listed under that name in upper
// case). A last component "NAME." without wildcards looks for NAME, as under
// DOS. Returns false with kDosNoMoreFiles when nothing
// matches, kDosPathNotFound when the folder does not exist (kDosAccessDenied
// when it may not be read), and for a literal name that is listed but whose
// stat fails for another reason than its absence, that error's code (100
// for EIO). On success `*first` is the first entry.
bool DosFindFirst(std::string_view pattern, uint8_t attrMask, DosSearch* search,
                  DosDirEntry* first, int* error);

// The next entry of the search; false with kDosNoMoreFiles at the end.
bool DosFindNext(DosSearch* search, DosDirEntry* entry, int* error);

// The plain files of the folder `folder` that no wildcard search lists though
// they are not hidden (their host names do not begin with "."): a host name
// that is no valid 8.3 name or has no code page 437 form, or that folds to
// the DOS name of another entry, which is the one seen. Each is given in
// `*names` as its host name in code page 437, "?" for each character without
// a form there, in the byte order of the host names. Returns false with
// kDosPathNotFound when the folder does not exist (kDosAccessDenied when it
// may not be read).
bool DosUnlistedFiles(std::string_view folder, std::vector<std::string>* names, int* error);

// Opens for reading the entry that the wildcard search `search` found at
// `place` (its DosDirEntry's), `dosPath` being its DOS path, relative to the
// folder the search holds, without resolving the path again; a plain file
// as the listing showed it spares the check of its type. The descriptor
// keeps O_NONBLOCK, so an entry replaced by a pipe never blocks a read.
// Where the search holds no folder or no longer lists the entry, or the open
// on the folder fails, or the file system cannot open relative to a folder,
// this is DosOpen(dosPath, mode): the same answers, errors included.
bool DosOpenFound(const DosSearch& search, size_t place, std::string_view dosPath, uint8_t mode,
                  FileHandle* handle, int* error);

// A folder held by a handle, so that its entries are looked at and deleted
// relative to it (fstatat, unlinkat): a folder renamed or swapped for a link
// after it was judged cannot send the call elsewhere. Where the file system
// cannot give such handles (or a planned fault lacks kLackFolderHandles),
// `fd` is -1 and each call goes by the path instead.
struct HeldFolder {
  int fd = -1;           // the folder's handle; -1 when the calls go by path
  std::string hostPath;  // the folder's host path, as it was resolved
  uint64_t device = 0;   // the folder's device and inode, as held
  uint64_t inode = 0;
};

// What the host tells of one entry, not following a symbolic link.
enum class HostEntryKind : uint8_t { kMissing, kFile, kLink, kDirectory, kOther };
struct HostEntryStat {
  HostEntryKind kind = HostEntryKind::kMissing;
  uint64_t device = 0, inode = 0;
  int64_t modifiedNs = 0;  // modification time, nanoseconds since 1970
  int64_t changedNs = 0;   // change time (ctime), nanoseconds since 1970
  uint32_t owner = 0;      // the owner's uid
  uint64_t size = 0;       // bytes, for a plain file
};

// Holds the DOS folder `dosFolder` (a trailing backslash allowed), reached
// under the link rule on every component from the folder the drive map
// names (see HostPathFollowsLinkRule). A refused link gives
// kDosAccessDenied with LastLinkRefusal naming it, and so does a folder
// swapped between the walk and the hold. The folder's identity is taken
// from the handle itself. False with the DOS error code when the folder does
// not resolve or cannot be opened.
bool DosHoldFolder(std::string_view dosFolder, HeldFolder* held, int* error);

// DosHoldFolder for the folder that holds the last component of the DOS
// path `dosPath` (resolved by the DOS rules of case), with that
// component's host name in `*hostName` (the existing entry's, else the name
// in lower case).
bool DosHoldFolderOf(std::string_view dosPath, HeldFolder* held, std::string* hostName,
                     int* error);

void DosReleaseFolder(HeldFolder* held);

// The entry `hostName` of `held`, without following a link (fstatat with
// AT_SYMLINK_NOFOLLOW); with `followLink`, what a link leads to. An entry
// that is not there is kMissing with true. False with the DOS error code
// when the host cannot tell.
bool DosStatAt(const HeldFolder& held, const std::string& hostName, bool followLink,
               HostEntryStat* entry, int* error);

// The entry at the host path `hostPath`, not following a last link.
bool HostEntryAt(const std::string& hostPath, HostEntryStat* entry, int* error);

// The open file `handle` as the host tells it.
bool DosHandleStat(FileHandle handle, HostEntryStat* entry, int* error);

// DosHandleStat, and in `*settled` whether the file's last change lies far
// enough before now that any later change moves its stamps. The kernel
// stamps files from a clock that moves in ticks of a few milliseconds: a
// copy of a file read within that span of its last change cannot tell a
// change in the same tick by the stamps (see DosStatAt) alone.
bool DosHandleStamp(FileHandle handle, HostEntryStat* entry, bool* settled, int* error);

// Whether the symbolic link `hostName`, an entry of `held`, passes the link
// rule (see HostPathFollowsLinkRule), the links it leads through included:
// only then may it be removed as a sent file.
bool LinkAllowedIn(const HeldFolder& held, const std::string& hostName);

// Deletes the entry `hostName` of `held` itself (unlinkat): a plain file,
// or a symbolic link and never what it leads to; never a folder. The folder
// cache learns the removal. False with the DOS error code on failure.
bool DosUnlinkAt(const HeldFolder& held, const std::string& hostName, int* error);

// Writes `bytes` as the new file `path`, which is complete or absent
// whatever happens to the process, SIGKILL included, as far as the file
// system allows: the bytes are written where no one can see them and then
// given the name in one step that never replaces an entry. The folder is
// reached under the link rule (see HostPathFollowsLinkRule) and held: a
// refused link gives kDosAccessDenied with LastLinkRefusal naming it and
// nothing written, and a folder swapped during the run is walked again
// before the next file goes there. The name is
// taken when the folder holds it in any case (a DOS mailer's 17.MSG blocks
// 17.msg) or as a symbolic link; that gives kDosFileExists with nothing
// changed. The steps, each taken where the file system lacks the one
// before: an unnamed file (O_TMPFILE) linked into place; a hidden temporary
// name carrying OwnIdentity, linked to the name and removed; the temporary
// name renamed with RENAME_NOREPLACE; the name itself created exclusively
// and written in place (only this last one can leave a part of the file
// when the process dies). Any other failure gives its DOS error code with
// nothing left behind. Stop signals are held for the whole call. The folder
// cache learns the new name.
bool DosWriteNewFile(std::string_view path, std::string_view bytes, int* error);

// Returns true iff the last DosWriteNewFile failed after writing some of
// the file and removed what it wrote, for its caller's report.
bool LastNewFileWithdrawn();

// Removes the temporary files DosWriteNewFile left in the folder `folder`
// (a DOS path) when a process died during it: those whose identity
// IdentityIsStale calls stale. Returns the number removed; a folder that
// cannot be read removes nothing.
int RemoveStaleTemporaryFiles(std::string_view folder);

// Makes the files `paths` (DOS paths of files the program wrote) and their
// names durable, so that they survive a power cut. A few files are flushed
// one by one, with their folder; more are flushed by one flush of each file
// system that holds them, which costs about what a few tens of single
// flushes do. A file gone since (sent and removed by the mailer) is passed
// over. Returns false with the DOS error code when the host reports that
// written data was lost.
bool DosFlushNewFiles(const std::vector<std::string>& paths, int* error);

}  // namespace platform
