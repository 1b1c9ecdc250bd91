// Faults the host layer can be told to meet, and what it tells of its last
// new file: knobs for tests of the fatal stop, the fallbacks and the readers
// that pass over a file they cannot read. Plain records the host layer's
// implementation reads on its way; only that implementation and the tests
// include this header, never the program (tests/extras/layering_test.sh
// holds it so), so no run can arm a fault.
#pragma once

#include <string>

namespace platform {

// Steps of DosWriteNewFile a planned fault makes the file system lack.
enum : unsigned {
  kLackUnnamedFile = 1,     // opening an O_TMPFILE file fails with EOPNOTSUPP
  kLackHardLinks = 2,       // linking fails with EPERM, as on vfat
  kLackNoReplaceRename = 4, // renameat2 fails with EINVAL
  kLackFolderHandles = 8,   // no host call goes relative to a folder handle: DosOpenListed's
                            // open fails with EOPNOTSUPP, DosWriteNewFile goes by path, and
                            // the link rule's walk looks at each component by path
  kLackEmptyPathLink = 16,  // linking a descriptor by AT_EMPTY_PATH fails with ENOENT, as
                            // without CAP_DAC_READ_SEARCH before Linux 6.10
};

// A fault the next file operations will meet, for tests of the fatal stop
// and of the fallbacks: after `writesBeforeFault` more successful block
// writes, every block write fails as a full disk does (a short write of 0
// bytes); DosWriteNewFile's write counts as one block write.
struct PlannedFault {
  bool armed = false;            // whether a fault is planned
  long writesBeforeFault = 0;    // block writes that still succeed
  unsigned lackedSteps = 0;      // kLack* bits, whether or not `armed`
  long killAtHostCall = 0;       // >0: SIGKILL at this host call of DosWriteNewFile,
                                 // counted over all calls from 1; 0: none
  int lockError = 0;             // errno that every folder lock fails with, whether or
                                 // not `armed`; 0: none planned
  bool newFilesOnly = false;     // the planned full disk meets only DosWriteNewFile's writes
};
PlannedFault& PlannedIoFault();

// Whether the planned fault makes the file system lack `step` (a kLack* bit).
inline bool StepLacked(unsigned step) { return (PlannedIoFault().lackedSteps & step) != 0; }

// Where a planned read failure meets its entry.
enum class ReadFaultPlace : uint8_t {
  kOpenOrRead,  // the file's open, or its block reads (see readsBeforeFault)
  kListing,     // every reading of the folder's listing, as getdents failing does
  kStat,        // the stat of DosIsOrdinaryFile's re-test of the file
};

// A failure planned for tests of the readers that pass over a file they
// cannot read: the entry whose host name (the last component of its host
// path) is `hostName` fails with the host error `hostErrno` where `place`
// says; for kOpenOrRead at its open when `readsBeforeFault` is negative,
// else at every block read after that many reads of it have succeeded.
struct PlannedReadFault {
  std::string hostName;        // the entry that fails; empty when no fault is planned
  int hostErrno = 0;           // the errno the host reports (EIO, EACCES, ...)
  long readsBeforeFault = -1;  // negative: the open fails; else reads that still succeed
  ReadFaultPlace place = ReadFaultPlace::kOpenOrRead;
};
PlannedReadFault& PlannedReadIoFault();

// How DosWriteNewFile put the file in place, or how far it came.
enum class NewFileStep : uint8_t {
  kNone,             // no file was written (a taken name, a folder that cannot be written)
  kUnnamedFile,      // an O_TMPFILE file linked into place
  kTemporaryLink,    // a temporary name linked to the name, then removed
  kNoReplaceRename,  // a temporary name renamed without replacing
  kCreateInPlace,    // the name created exclusively and written in place
};

// What the last DosWriteNewFile did, for tests.
struct NewFileReport {
  NewFileStep step = NewFileStep::kNone;  // the step that placed the file, or the one that failed
  bool withdrawn = false;  // it failed after writing some of the file and removed what it wrote
};
const NewFileReport& LastNewFile();

// Whether the planned read fault (PlannedReadIoFault) meets the entry
// `hostPath` at `place`.
bool ReadFaultPlannedAt(const std::string& hostPath, ReadFaultPlace place);

}  // namespace platform
