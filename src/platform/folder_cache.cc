#include "platform/folder_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/fault_plans.h"
#include "platform/host_call.h"
#include "platform/stamps.h"

namespace platform {

// A listing stores its entries one after another in `names`, in directory
// order, each as a record:
//   byte 0        flags (kFlag* below; the EntryKind in bits 5..6)
//   byte 1        length of the host name, 1..255 bytes
//   bytes 2..     the host name (UTF-8)
// A record is named by its offset in `names`. The index is open addressing
// with linear probing over a table of slots kept about three quarters full,
// each as few bytes (two to four) as the offsets of the listing need, so
// that a folder of tens of thousands of entries spends three bytes a slot:
// 0 is an empty slot, anything else is (1 + the record's offset) * 2, plus 1
// when the key is a hidden entry's name without its dot (else its whole
// name). Keys are not stored; they are worked out from the record. The
// index is built once when the folder is read; the program's own creates add
// to it, and only a table grown too full, or one whose slots are too narrow
// for the new record's offset, is built again.
struct FolderListing {
  std::string names;           // the entry records
  std::vector<uint8_t> slots;  // the index, slotBytes bytes a slot, low byte first
  size_t slotCount = 0;        // slots in the index
  uint8_t slotBytes = 4;       // 2, 3 or 4
  uint32_t slotMask = ~0u;     // the bits of a slot's value in a four-byte load
  size_t keys = 0;             // occupied slots
};

namespace {

constexpr uint8_t kFlagHidden = 0x01;  // the host name begins with "."
constexpr uint8_t kFlagHas83 = 0x02;   // the name searches show is a valid 8.3 name
constexpr uint8_t kFlagListed = 0x04;  // the entry holds that 8.3 name (see RanksBefore)
constexpr uint8_t kFlagRemoved = 0x08; // the program removed the entry
constexpr uint8_t kFlagAscii = 0x10;   // the host name is plain ASCII, its own code page 437 form
constexpr uint8_t kFlagNoDosForm = 0x80;  // the host name has no code page 437 form: no keys
constexpr int kKindShift = 5;

constexpr size_t kMaxHostName = 255;
// Records start below this offset, so that a slot value of four bytes holds
// any record's.
constexpr size_t kMaxNamesSize = (size_t{1} << 31) - kMaxHostName - 4;

// DosUpperChar as a table of 256 bytes, for the comparisons of the index;
// made on first use.
const uint8_t* UpperTable() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> made{};
    for (int c = 0; c < 256; ++c) made[c] = DosUpperChar(static_cast<uint8_t>(c));
    return made;
  }();
  return table.data();
}

// What identifies one state of a folder: a change of any entry moves the
// modification and change times; a folder removed and made again has a new
// inode.
struct FolderStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified = {};
  timespec changed = {};
};

struct Folder {
  FolderStamp stamp;
  // The folder changed so shortly before it was read that a further change
  // in the same clock tick would leave its times as they are; a look-up that
  // misses reads such a folder again before it answers.
  bool racy = false;
  // The stamp right after the program's own last change, if any: a folder
  // whose latest change is the program's own is not racy, or every create
  // in a busy folder would read it again.
  FolderStamp ownStamp;
  bool hasOwnStamp = false;
  std::shared_ptr<FolderListing> listing;  // never null in the cache
  // Opened on first use (see HeldFolderHandle), -1 until then; always on
  // the folder whose device and inode `stamp` holds. Closed by
  // ForgetFolder, the only way out of the cache for a folder that holds one.
  // Shared with the searches that borrowed it (BorrowHeldFolderHandle): the
  // descriptor closes when the last of them lets it go.
  int handle = -1;
  std::shared_ptr<SharedFolderHandle> shared;
};

// More folders than a run touches; beyond it the cache starts over.
constexpr size_t kMaxFolders = 64;

std::unordered_map<std::string, Folder> folders;  // by host folder path

void CloseHandle(Folder* folder) {
  if (folder->shared != nullptr) {
    folder->shared.reset();
  } else if (folder->handle >= 0) {
    close(folder->handle);
  }
  folder->handle = -1;
}

void ForgetFolder(std::unordered_map<std::string, Folder>::iterator it) {
  CloseHandle(&it->second);
  folders.erase(it);
}

// Starts the cache over, but for the folders that hold a handle: those are
// the folders the run writes its new files in (its netmail and semaphore
// folders), reached under the link rule, and the handle it judged stays
// pinned for the run, so that a run touching many folders never walks to
// them again. Such a folder leaves only when it is gone or changed identity.
void ForgetFolders() {
  for (auto it = folders.begin(); it != folders.end();) {
    if (it->second.handle >= 0) {
      ++it;
    } else {
      it = folders.erase(it);
    }
  }
}

// Moves on with every change of a cached listing or of the set of folders
// cached (see ListingsGeneration).
uint64_t generation = 1;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStamp(const FolderStamp& a, const FolderStamp& b) {
  return a.device == b.device && a.inode == b.inode && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

FolderStamp StampOf(const struct stat& st) {
  FolderStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

// Whether a folder stamped `stamp` and read at `readAt` may have changed
// again unseen (see Folder::racy).
bool IsRacy(const FolderStamp& stamp, const timespec& readAt) {
  return ReadTooSoon(Nanoseconds(stamp.modified), Nanoseconds(stamp.changed), readAt);
}

// Stats the folder; false with the errno when it is not a reachable folder.
bool StatFolder(const std::string& hostDir, FolderStamp* stamp, int* err) {
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0) {
    *err = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *err = ENOTDIR;
    return false;
  }
  *stamp = StampOf(st);
  return true;
}

// ---- Entry records ----

uint8_t FlagsAt(const FolderListing& listing, uint32_t record) {
  return static_cast<uint8_t>(listing.names[record]);
}

void SetFlags(FolderListing* listing, uint32_t record, uint8_t flags) {
  listing->names[record] = static_cast<char>(flags);
}

std::string_view HostNameAt(const FolderListing& listing, uint32_t record) {
  const char* bytes = listing.names.data() + record;
  return std::string_view(bytes + 2, static_cast<uint8_t>(bytes[1]));
}

// The offset of the record after `record`.
uint32_t NextRecord(const FolderListing& listing, uint32_t record) {
  return record + 2 + static_cast<uint8_t>(listing.names[record + 1]);
}

EntryKind KindOf(uint8_t flags) { return static_cast<EntryKind>((flags >> kKindShift) & 3); }

EntryKind KindFromDirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return EntryKind::kOther;
    default:  // unknown, or a link that only a stat can follow
      return EntryKind::kUnknown;
  }
}

// Appends the record of `hostName`; false when the listing is full. A name
// without a code page 437 form is kept, flagged, only so that it can be
// reported: it gets no keys, so no look-up or search sees it.
bool AppendEntry(FolderListing* listing, std::string_view hostName, EntryKind kind,
                 std::string* cp437) {
  if (hostName.empty() || hostName.size() > kMaxHostName) return false;
  if (listing->names.size() >= kMaxNamesSize) return false;
  bool ascii = std::all_of(hostName.begin(), hostName.end(),
                           [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  std::string_view dosForm = hostName;
  uint8_t flags = static_cast<uint8_t>(static_cast<uint8_t>(kind) << kKindShift);
  if (ascii) flags |= kFlagAscii;
  if (!ascii && !Utf8ToCp437(hostName, cp437)) {
    flags |= kFlagNoDosForm;
    dosForm = {};
  } else if (!ascii) {
    dosForm = *cp437;
  }
  if (hostName[0] == '.') {
    flags |= kFlagHidden;
    if (!dosForm.empty()) dosForm.remove_prefix(1);
  }
  if ((flags & kFlagNoDosForm) == 0 && IsValid83Name(dosForm)) flags |= kFlagHas83;
  listing->names.push_back(static_cast<char>(flags));
  listing->names.push_back(static_cast<char>(hostName.size()));
  listing->names.append(hostName);
  return true;
}

// ---- The index ----

// The longest key: a host name's code page 437 form has at most as many
// bytes as the name.
constexpr size_t kMaxKey = kMaxHostName;

// The key of `record` into `key` (room for kMaxKey bytes): DosUpper of the
// code page 437 form of its host name, without the leading dot when `shown`.
// Returns its length.
size_t KeyOf(const FolderListing& listing, uint32_t record, bool shown, char* key) {
  std::string_view name = HostNameAt(listing, record);
  std::string cp437;
  if ((FlagsAt(listing, record) & kFlagAscii) == 0) {
    Utf8ToCp437(name, &cp437);  // known to succeed: the entry was admitted
    name = cp437;
  }
  if (shown) name.remove_prefix(1);
  const uint8_t* upper = UpperTable();
  for (size_t i = 0; i < name.size(); ++i) {
    key[i] = static_cast<char>(upper[static_cast<uint8_t>(name[i])]);
  }
  return name.size();
}

// The key of `record` as a string (see KeyOf).
void RecordKey(const FolderListing& listing, uint32_t record, bool shown, std::string* key) {
  char buffer[kMaxKey];
  key->assign(buffer, KeyOf(listing, record, shown, buffer));
}

uint32_t HashKey(std::string_view key) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : key) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  // Mixed, so that the high bits, which choose the slot, depend on every byte.
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  hash ^= hash >> 13;
  return hash;
}

// The slot a key's probe starts at: the hash scaled to the table's size,
// which need not be a power of two.
size_t HomeSlot(uint32_t hash, size_t size) {
  return static_cast<size_t>((static_cast<uint64_t>(hash) * size) >> 32);
}

// The table size for `keys` keys: about three quarters full.
size_t TableSizeFor(size_t keys) { return std::max<size_t>(16, keys + keys / 3 + 1); }

// Whether one more entry (two keys at most) would fill `listing`'s table
// beyond seven eighths, where probes grow long.
bool TableTooFullFor(const FolderListing& listing, size_t moreKeys) {
  return (listing.keys + moreKeys) * 8 > listing.slotCount * 7;
}

uint32_t SlotValue(uint32_t record, bool shown) { return ((record + 1) << 1) | (shown ? 1 : 0); }
uint32_t SlotRecord(uint32_t slot) { return (slot >> 1) - 1; }
bool SlotShown(uint32_t slot) { return (slot & 1) != 0; }

// The fewest bytes a slot needs for the value of a record at `record`.
uint8_t SlotBytesFor(size_t record) {
  const uint64_t value = (static_cast<uint64_t>(record) + 1) * 2 + 1;
  return value < (uint64_t{1} << 16) ? 2 : value < (uint64_t{1} << 24) ? 3 : 4;
}

// The table keeps three bytes beyond its last slot, so that any slot reads
// as one four-byte load.
constexpr size_t kSlotTail = 3;

// The four bytes at `at`, low byte first.
uint32_t LoadFour(const uint8_t* at) {
  uint32_t value;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, at, sizeof value);
  } else {
    value = at[0] | (uint32_t{at[1]} << 8) | (uint32_t{at[2]} << 16) | (uint32_t{at[3]} << 24);
  }
  return value;
}

void StoreFour(uint8_t* at, uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, sizeof value);
  } else {
    for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(value >> (8 * b));
  }
}

uint32_t SlotAt(const FolderListing& listing, size_t i) {
  return LoadFour(listing.slots.data() + i * listing.slotBytes) & listing.slotMask;
}

// Writes slot `i`, leaving the bytes of the next slot as they are.
void SetSlot(FolderListing* listing, size_t i, uint32_t value) {
  uint8_t* at = listing->slots.data() + i * listing->slotBytes;
  StoreFour(at, (LoadFour(at) & ~listing->slotMask) | value);
}

// Whether the key of `slot` is `key` (upper case).
bool SlotHasKey(const FolderListing& listing, uint32_t slot, std::string_view key) {
  uint32_t record = SlotRecord(slot);
  bool shown = SlotShown(slot);
  if ((FlagsAt(listing, record) & kFlagAscii) != 0) {
    std::string_view name = HostNameAt(listing, record);
    if (shown) name.remove_prefix(1);
    if (name.size() != key.size()) return false;
    const uint8_t* upper = UpperTable();
    for (size_t i = 0; i < name.size(); ++i) {
      if (upper[static_cast<uint8_t>(name[i])] != static_cast<uint8_t>(key[i])) return false;
    }
    return true;
  }
  char own[kMaxKey];
  return std::string_view(own, KeyOf(listing, record, shown, own)) == key;
}

// The index position holding `key`, or the empty one where it would go.
size_t Probe(const FolderListing& listing, std::string_view key) {
  const size_t size = listing.slotCount;
  const uint8_t* slots = listing.slots.data();
  const size_t width = listing.slotBytes;
  const uint32_t mask = listing.slotMask;
  for (size_t i = HomeSlot(HashKey(key), size);; i = i + 1 == size ? 0 : i + 1) {
    uint32_t slot = LoadFour(slots + i * width) & mask;
    if (slot == 0 || SlotHasKey(listing, slot, key)) return i;
  }
}

// Whether the slot value `claim` ranks before the key's holder `holder`: a
// whole name (a visible entry's, or a hidden one's with its dot) before a
// hidden entry's name without the dot, then the lower host-name bytes; so
// the holder never depends on the host's directory order.
bool RanksBefore(const FolderListing& listing, uint32_t claim, uint32_t holder) {
  bool claimShown = SlotShown(claim);
  bool holderShown = SlotShown(holder);
  if (claimShown != holderShown) return holderShown;
  return HostNameAt(listing, SlotRecord(claim)) < HostNameAt(listing, SlotRecord(holder));
}

// The key by which an entry is listed: a hidden entry's name without the
// dot, another entry's whole name.
bool ListsBy(const FolderListing& listing, uint32_t slot) {
  return SlotShown(slot) == ((FlagsAt(listing, SlotRecord(slot)) & kFlagHidden) != 0);
}

// Gives `record` its key unless an entry ranking before it holds it; an
// entry it takes the key from is no longer listed by it. Returns the slot
// value of the key's holder.
uint32_t ClaimKey(FolderListing* listing, uint32_t record, bool shown) {
  char key[kMaxKey];
  size_t i = Probe(*listing, std::string_view(key, KeyOf(*listing, record, shown, key)));
  uint32_t claim = SlotValue(record, shown);
  uint32_t holder = SlotAt(*listing, i);
  if (holder == 0) {
    SetSlot(listing, i, claim);
    ++listing->keys;
  } else if (holder != claim && RanksBefore(*listing, claim, holder)) {
    SetSlot(listing, i, claim);
    if (ListsBy(*listing, holder)) {
      uint32_t displaced = SlotRecord(holder);
      SetFlags(listing, displaced, FlagsAt(*listing, displaced) & ~kFlagListed);
    }
  }
  return SlotAt(*listing, i);
}

// Indexes `record` under its whole name and, hidden, its shown name, and
// marks it listed when it holds its 8.3 name.
void IndexEntry(FolderListing* listing, uint32_t record) {
  uint8_t flags = FlagsAt(*listing, record);
  if ((flags & kFlagNoDosForm) != 0) return;
  uint32_t whole = ClaimKey(listing, record, false);
  bool listed = false;
  if ((flags & kFlagHas83) != 0) {
    listed = (flags & kFlagHidden) != 0
                 ? ClaimKey(listing, record, true) == SlotValue(record, true)
                 : whole == SlotValue(record, false);
  }
  flags = FlagsAt(*listing, record);
  SetFlags(listing, record, listed ? (flags | kFlagListed) : (flags & ~kFlagListed));
}

// The keys the live entries need.
size_t KeysNeeded(const FolderListing& listing) {
  size_t keys = 0;
  for (uint32_t r = 0; r < listing.names.size(); r = NextRecord(listing, r)) {
    uint8_t flags = FlagsAt(listing, r);
    if ((flags & (kFlagRemoved | kFlagNoDosForm)) != 0) continue;
    keys += (flags & (kFlagHidden | kFlagHas83)) == (kFlagHidden | kFlagHas83) ? 2 : 1;
  }
  return keys;
}

// Builds the index afresh with room for `keys` keys (see TableSizeFor).
void RebuildIndex(FolderListing* listing, size_t keys) {
  // The old table goes first, so that the two never stand side by side.
  std::vector<uint8_t>().swap(listing->slots);
  listing->slotBytes = SlotBytesFor(listing->names.size());
  listing->slotMask = listing->slotBytes == 4 ? ~0u : (1u << (8 * listing->slotBytes)) - 1;
  listing->slotCount = TableSizeFor(keys);
  listing->slots.assign(listing->slotCount * listing->slotBytes + kSlotTail, 0);
  listing->keys = 0;
  for (uint32_t r = 0; r < listing->names.size(); r = NextRecord(*listing, r)) {
    if ((FlagsAt(*listing, r) & kFlagRemoved) == 0) IndexEntry(listing, r);
  }
}

// Returns the record holding the upper-case `key`, or -1.
int64_t FindKey(const FolderListing& listing, std::string_view key) {
  uint32_t slot = SlotAt(listing, Probe(listing, key));
  return slot == 0 ? -1 : static_cast<int64_t>(SlotRecord(slot));
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Reads the folder into a new listing for `folder`; false with the errno on
// failure. A search still reading the old listing keeps it.
bool LoadFolder(const std::string& hostDir, Folder* folder, int* err) {
  ++generation;
  folder->listing.reset();
  timespec readAt;
  clock_gettime(CLOCK_REALTIME, &readAt);
  if (ReadFaultPlannedAt(hostDir, ReadFaultPlace::kListing)) {
    *err = PlannedReadIoFault().hostErrno;
    return false;
  }
  const int fd =
      RetryInterrupted([&] { return open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = errno;
    close(fd);
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    *err = errno;
    close(fd);
    return false;
  }
  auto listing = std::make_shared<FolderListing>();
  // The folder's size in bytes bounds its entry count on the usual file
  // systems (at least 16 bytes an entry); reserving that much spares the
  // copies of a growing listing, and the pages never written stay unused.
  size_t expected = std::min<size_t>(static_cast<size_t>(st.st_size) / 16, size_t{1} << 20);
  listing->names.reserve(expected * 14);
  std::string cp437;
  for (;;) {
    errno = 0;
    dirent* item = readdir(dir);
    if (item == nullptr) break;
    if (IsDotOrDotDot(item->d_name)) continue;
    AppendEntry(listing.get(), item->d_name, KindFromDirent(item->d_type), &cp437);
  }
  int readError = errno;
  closedir(dir);
  if (readError != 0) {
    *err = readError;
    return false;
  }
  RebuildIndex(listing.get(), KeysNeeded(*listing));
  FolderStamp stamp = StampOf(st);
  // A folder made anew under the same path is another folder.
  if (stamp.device != folder->stamp.device || stamp.inode != folder->stamp.inode) {
    CloseHandle(folder);
  }
  folder->stamp = stamp;
  folder->racy = IsRacy(stamp, readAt) && !(folder->hasOwnStamp && SameStamp(stamp, folder->ownStamp));
  folder->listing = std::move(listing);
  return true;
}

// The cached folder `it` points at (or `hostDir` when it is the end),
// checked against its stat and read when new or stale; nullptr with the
// errno when it cannot be read (then nothing is cached for it).
Folder* CheckedFolder(const std::string& hostDir,
                      std::unordered_map<std::string, Folder>::iterator it, int* err) {
  if (it != folders.end()) {
    FolderStamp now;
    if (!StatFolder(hostDir, &now, err)) {
      ++generation;
      ForgetFolder(it);
      return nullptr;
    }
    if (SameStamp(now, it->second.stamp)) return &it->second;
    if (LoadFolder(hostDir, &it->second, err)) return &it->second;
    ForgetFolder(it);
    return nullptr;
  }
  if (folders.size() >= kMaxFolders) {
    ++generation;
    ForgetFolders();
  }
  Folder fresh;
  if (!LoadFolder(hostDir, &fresh, err)) return nullptr;
  return &folders.emplace(hostDir, std::move(fresh)).first->second;
}

void FillFound(const FolderListing& listing, int64_t record, bool trusted, FoundEntry* found) {
  uint32_t at = static_cast<uint32_t>(record);
  found->hostName = std::string(HostNameAt(listing, at));
  found->kind = KindOf(FlagsAt(listing, at));
  found->trusted = trusted;
}

FolderLookup LookupFailure(int err) {
  return err == EACCES ? FolderLookup::kUnlistable : FolderLookup::kNoFolder;
}

}  // namespace

FolderLookup FindFolderEntry(const std::string& hostDir, std::string_view dosName,
                             Freshness freshness, FoundEntry* entry, int* err) {
  const std::string key = DosUpper(dosName);
  auto it = folders.find(hostDir);
  if (it != folders.end() && freshness == Freshness::kTrustFound) {
    int64_t found = FindKey(*it->second.listing, key);
    if (found >= 0) {
      FillFound(*it->second.listing, found, true, entry);
      return FolderLookup::kFound;
    }
  }
  Folder* folder = CheckedFolder(hostDir, it, err);
  if (folder == nullptr) return LookupFailure(*err);
  int64_t found = FindKey(*folder->listing, key);
  if (found < 0 && folder->racy) {
    if (!LoadFolder(hostDir, folder, err)) {
      ForgetFolder(folders.find(hostDir));
      return LookupFailure(*err);
    }
    found = FindKey(*folder->listing, key);
  }
  if (found < 0) return FolderLookup::kMissing;
  FillFound(*folder->listing, found, false, entry);
  return FolderLookup::kFound;
}

std::shared_ptr<FolderListing> ReadFolderAfresh(const std::string& hostDir, int* err) {
  auto it = folders.find(hostDir);
  if (it == folders.end()) {
    if (folders.size() >= kMaxFolders) {
      ++generation;
      ForgetFolders();
    }
    it = folders.emplace(hostDir, Folder()).first;
  }
  if (!LoadFolder(hostDir, &it->second, err)) {
    ForgetFolder(it);
    return nullptr;
  }
  return it->second.listing;
}

size_t ListingEnd(const FolderListing& listing) { return listing.names.size(); }

bool NextListedEntry(const FolderListing& listing, size_t* position, size_t end,
                     ListedEntry* entry) {
  while (*position < end) {
    uint32_t record = static_cast<uint32_t>(*position);
    *position = NextRecord(listing, record);
    uint8_t flags = FlagsAt(listing, record);
    if ((flags & kFlagListed) == 0 || (flags & kFlagRemoved) != 0) continue;
    entry->hostName = HostNameAt(listing, record);
    entry->hidden = (flags & kFlagHidden) != 0;
    entry->kind = KindOf(flags);
    entry->at = record;
    RecordKey(listing, record, entry->hidden, &entry->dosName);
    return true;
  }
  return false;
}

bool ListedEntryAt(const FolderListing& listing, size_t at, std::string_view* hostName,
                   EntryKind* kind) {
  if (at >= listing.names.size()) return false;
  const uint32_t record = static_cast<uint32_t>(at);
  const uint8_t flags = FlagsAt(listing, record);
  if ((flags & kFlagListed) == 0 || (flags & kFlagRemoved) != 0) return false;
  *hostName = HostNameAt(listing, record);
  *kind = KindOf(flags);
  return true;
}

std::shared_ptr<FolderListing> CurrentFolderListing(const std::string& hostDir, int* err) {
  Folder* folder = CheckedFolder(hostDir, folders.find(hostDir), err);
  if (folder != nullptr && folder->racy && !LoadFolder(hostDir, folder, err)) {
    ForgetFolder(folders.find(hostDir));
    return nullptr;
  }
  return folder == nullptr ? nullptr : folder->listing;
}

bool NextHostEntry(const FolderListing& listing, size_t* position, size_t end,
                   std::string_view* hostName) {
  while (*position < end) {
    uint32_t record = static_cast<uint32_t>(*position);
    *position = NextRecord(listing, record);
    if ((FlagsAt(listing, record) & kFlagRemoved) != 0) continue;
    *hostName = HostNameAt(listing, record);
    return true;
  }
  return false;
}

bool NextUnlistedEntry(const FolderListing& listing, size_t* position, size_t end,
                       ListedEntry* entry) {
  while (*position < end) {
    uint32_t record = static_cast<uint32_t>(*position);
    *position = NextRecord(listing, record);
    uint8_t flags = FlagsAt(listing, record);
    if ((flags & (kFlagHidden | kFlagRemoved | kFlagListed)) != 0) continue;
    entry->hostName = HostNameAt(listing, record);
    entry->hidden = false;
    entry->kind = KindOf(flags);
    entry->at = record;
    entry->dosName.clear();
    if ((flags & kFlagNoDosForm) == 0) RecordKey(listing, record, false, &entry->dosName);
    return true;
  }
  return false;
}

namespace {

// Takes the folder's stat after the program's own change as its new stamp;
// false (and the folder forgotten) when it cannot be read. The held handle,
// when there is one, is asked instead of the path: a folder replaced since
// shows at the next look-up by path all the same.
bool RestampAfterOwnChange(std::unordered_map<std::string, Folder>::iterator it) {
  int err = 0;
  FolderStamp stamp;
  struct stat st;
  const int handle = it->second.handle;
  if (handle >= 0 && fstat(handle, &st) == 0) {
    stamp = StampOf(st);
  } else if (!StatFolder(it->first, &stamp, &err)) {
    ++generation;
    ForgetFolder(it);
    return false;
  }
  it->second.stamp = stamp;
  it->second.ownStamp = stamp;
  it->second.hasOwnStamp = true;
  return true;
}

// The record of `listing` whose host name is exactly `hostName` and that
// was not removed, or -1. An entry of that host name holds its key, or
// another entry of the same DOS name does: only then are the records walked.
int64_t FindHostName(const FolderListing& listing, std::string_view hostName) {
  std::string cp437;
  std::string_view dosForm = hostName;
  if (!std::all_of(hostName.begin(), hostName.end(),
                   [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    if (!Utf8ToCp437(hostName, &cp437)) return -1;
    dosForm = cp437;
  }
  int64_t holder = FindKey(listing, DosUpper(dosForm));
  if (holder < 0) return -1;
  uint32_t held = static_cast<uint32_t>(holder);
  if ((FlagsAt(listing, held) & kFlagRemoved) == 0 && HostNameAt(listing, held) == hostName) {
    return holder;
  }
  for (uint32_t r = 0; r < listing.names.size(); r = NextRecord(listing, r)) {
    if ((FlagsAt(listing, r) & kFlagRemoved) == 0 && HostNameAt(listing, r) == hostName) return r;
  }
  return -1;
}

}  // namespace

void NoteFolderEntryAdded(const std::string& hostDir, const std::string& hostName) {
  auto it = folders.find(hostDir);
  if (it == folders.end() || !RestampAfterOwnChange(it)) return;
  FolderListing& listing = *it->second.listing;
  if (FindHostName(listing, hostName) >= 0) return;
  std::string cp437;
  uint32_t record = static_cast<uint32_t>(listing.names.size());
  // The program creates only plain files.
  if (!AppendEntry(&listing, hostName, EntryKind::kFile, &cp437)) return;
  // The entry joins the index as it stands; a table that would grow too
  // full is built again half as large again, so that a run of creates
  // rebuilds it only now and then; one whose slots cannot hold the new
  // record's offset is built again with wider slots.
  if (TableTooFullFor(listing, 2) || SlotBytesFor(record) > listing.slotBytes) {
    RebuildIndex(&listing, KeysNeeded(listing) * 3 / 2);
  } else {
    IndexEntry(&listing, record);
  }
}

void NoteFolderEntryRemoved(const std::string& hostDir, const std::string& hostName) {
  auto it = folders.find(hostDir);
  if (it == folders.end() || !RestampAfterOwnChange(it)) return;
  ++generation;
  FolderListing& listing = *it->second.listing;
  int64_t found = FindHostName(listing, hostName);
  if (found < 0) return;
  uint32_t record = static_cast<uint32_t>(found);
  // The record stays, marked, so that a search going through the listing
  // keeps its place; a later entry of the same name may now be the one seen.
  SetFlags(&listing, record, (FlagsAt(listing, record) | kFlagRemoved) & ~kFlagListed);
  RebuildIndex(&listing, KeysNeeded(listing));
}

uint64_t ListingsGeneration() { return generation; }

int HeldFolderHandle(const std::string& hostDir, LinkRefusal* refusal) {
  auto it = folders.find(hostDir);
  if (it == folders.end()) return -1;
  Folder& folder = it->second;
  if (folder.handle >= 0) return folder.handle;
  // The folder the path leads to now is held only when the walk to it under
  // the link rule reaches that very folder: a swap after the walk shows as
  // another device or inode below, and a later swap as a changed stamp,
  // which closes the handle, so that the next create walks again.
  LinkWalk reached;
  if (!HostPathFollowsLinkRule(hostDir, refusal, &reached)) return -1;
  if (!reached.exists || reached.device != folder.stamp.device ||
      reached.inode != folder.stamp.inode) {
    return -1;
  }
  const int fd =
      RetryInterrupted([&] { return open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct stat st;
  // Only the folder the listing was read from is held.
  if (fstat(fd, &st) != 0 || st.st_dev != folder.stamp.device || st.st_ino != folder.stamp.inode) {
    close(fd);
    return -1;
  }
  folder.handle = fd;
  folder.shared = std::make_shared<SharedFolderHandle>();
  folder.shared->fd = fd;
  return fd;
}

std::shared_ptr<const SharedFolderHandle> BorrowHeldFolderHandle(const std::string& hostDir) {
  auto it = folders.find(hostDir);
  if (it == folders.end()) return nullptr;
  return it->second.shared;
}

SharedFolderHandle::~SharedFolderHandle() {
  if (fd >= 0) close(fd);
}

}  // namespace platform
