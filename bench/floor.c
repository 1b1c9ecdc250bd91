/* The floor of a whole run: the file operations a run cannot do without,
 * as lean as they go, so that run_bench can set the program's time beside
 * it. Plain C, linked statically where the C library allows: no C++ runtime
 * and no shared objects to bind at start. Phase by phase:
 *   1. open the netmail folder and take an exclusive flock on it;
 *   2. list it (getdents64 on that handle, entry by entry as the kernel
 *      returns them); for every N.msg open it relative to the handle, read its
 *      header, compare the From field and close it; for each own message stat
 *      the subject's host file and, where it exists, read the text in one
 *      call; note the highest message number;
 *   3. list every SEND folder and sort its names;
 *   4. with --list and --template: read the template list and the template
 *      once, each with one open, read and close;
 *   5. with --log: open the log once with O_APPEND and write its opening
 *      lines;
 *   6. create each new message with one write: an unnamed file (O_TMPFILE)
 *      linked into place relative to the folder handle (by its /proc name
 *      where AT_EMPTY_PATH is refused), or an exclusive create where the file
 *      system has no unnamed files; then, where standard output is not a
 *      terminal, one unbuffered line on it (on a terminal nothing: the lower
 *      bound of any screen); with --log, the three lines a run logs for a
 *      message, each one write;
 *   7. flush as a run does: up to 32 new files each with fdatasync and the
 *      folder with fsync, more with one syncfs.
 *
 * Usage: floor [options] NETMAIL-FOLDER SEND-FOLDER...
 *   --from NAME      the From name of own messages (also the log's banner)
 *   --drive ROOT     host folder of drive C:, for the subjects' files
 *   --count M        new messages to write, numbered on from the highest
 *   --first N        number of the first new message instead
 *   --bytes B        size of each new message (header and text)
 *   --log FILE       append the log lines to FILE
 *   --list FILE      the template list, read once
 *   --template FILE  the template, read once
 *   --write=exclusive  always the exclusive create
 *   --report         print what was done (for the harness's check)
 * Host names in the tree are lower case, so a subject C:\PEND\P2.ZIP is the
 * host file ROOT/pend/p2.zip, and a new file ROOT/new/n1.zip is shown as
 * C:\NEW\N1.ZIP. Each new message is shown with the i-th name (sorted) of the
 * last SEND folder. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum {
  kHeaderSize = 190,
  kFromSize = 36,
  kSubjectOffset = 72,
  kSubjectSize = 72,
  kTextMax = 32768,
  kListingBuffer = 32768,
  kFewFiles = 32,
  kPathMax = 4096,
  kMaxSendFolders = 16
};

struct Names {
  char** names;
  size_t count;
  size_t capacity;
};

static const char* optionFrom;
static const char* optionDrive;
static const char* optionLog;
static const char* optionList;
static const char* optionTemplate;
static long optionFirst = -1;
static long optionCount;
static size_t optionBytes = kHeaderSize;
static int optionExclusive;
static int optionReport;
static const char* netmailPath;
static const char* sendPaths[kMaxSendFolders];
static int sendCount;

static long scanned, own, attachedFound, listed, written, unnamed, highest;
static struct Names lastFolderNames;

static void Fail(const char* what, const char* name) {
  fprintf(stderr, "floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static int EndsWithMsg(const char* name, size_t length) {
  return length > 4 && strcasecmp(name + length - 4, ".msg") == 0;
}

/* Appends to `path` (of `size`) the host form of the DOS name `dos`:
 * C:\PEND\P2.ZIP -> pend/p2.zip. Returns the new length. */
static size_t HostName(char* path, size_t at, size_t size, const char* dos, size_t dosLength) {
  size_t i = 0;
  if (dosLength >= 2 && dos[1] == ':') i = 2;
  for (; i < dosLength && dos[i] != '\0' && at + 1 < size; ++i) {
    path[at++] = dos[i] == '\\' ? '/' : (char)tolower((unsigned char)dos[i]);
  }
  path[at] = '\0';
  return at;
}

static void ScanNetmail(int folder) {
  static char listing[kListingBuffer];
  static char text[kTextMax];
  char header[kHeaderSize];
  char from[kFromSize];
  char subjectPath[kPathMax];
  const size_t driveLength = strlen(optionDrive);
  memset(from, 0, sizeof from);
  strncpy(from, optionFrom, kFromSize - 1);
  memcpy(subjectPath, optionDrive, driveLength);
  for (;;) {
    ssize_t got = getdents64(folder, listing, sizeof listing);
    if (got < 0) Fail("list", netmailPath);
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* entry = (const struct dirent64*)(listing + at);
      at += entry->d_reclen;
      const size_t length = strlen(entry->d_name);
      if (!EndsWithMsg(entry->d_name, length)) continue;
      const long number = strtol(entry->d_name, NULL, 10);
      if (number > highest) highest = number;
      int fd = openat(folder, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) Fail("open", entry->d_name);
      if (read(fd, header, kHeaderSize) != kHeaderSize) Fail("read the header of", entry->d_name);
      ++scanned;
      if (memcmp(header, from, kFromSize) == 0) {
        ++own;
        struct stat st;
        HostName(subjectPath, driveLength, sizeof subjectPath, header + kSubjectOffset,
                 strnlen(header + kSubjectOffset, kSubjectSize));
        if (stat(subjectPath, &st) == 0) {
          ++attachedFound;
          if (read(fd, text, sizeof text) < 0) Fail("read the text of", entry->d_name);
        }
      }
      close(fd);
    }
  }
}

static int CompareNames(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}

static void ListSendFolder(const char* path, struct Names* names) {
  static char listing[kListingBuffer];
  int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) Fail("open", path);
  for (;;) {
    ssize_t got = getdents64(folder, listing, sizeof listing);
    if (got < 0) Fail("list", path);
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const struct dirent64* entry = (const struct dirent64*)(listing + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') continue;
      if (names->count == names->capacity) {
        names->capacity = names->capacity == 0 ? 256 : 2 * names->capacity;
        names->names = realloc(names->names, names->capacity * sizeof *names->names);
        if (names->names == NULL) Fail("list", path);
      }
      names->names[names->count++] = strdup(entry->d_name);
    }
  }
  close(folder);
  qsort(names->names, names->count, sizeof *names->names, CompareNames);
  listed += (long)names->count;
}

/* Reads a whole small file with one open, one read (and the one that sees
 * its end) and one close. */
static void ReadOnce(const char* path) {
  static char bytes[kTextMax];
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open", path);
  ssize_t got;
  while ((got = read(fd, bytes, sizeof bytes)) > 0) {
  }
  if (got < 0) Fail("read", path);
  close(fd);
}

static void WriteAll(int fd, const char* bytes, size_t size, const char* what) {
  if (write(fd, bytes, size) != (ssize_t)size) Fail("write", what);
}

/* One new message: O_TMPFILE, one write, linkat relative to the folder; or
 * an exclusive create and one write where the folder refuses unnamed files. */
static void WriteMessage(int folder, const char* bytes, long number) {
  char name[32];
  snprintf(name, sizeof name, "%ld.msg", number);
  if (!optionExclusive) {
    int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      WriteAll(fd, bytes, optionBytes, name);
      if (linkat(fd, "", folder, name, AT_EMPTY_PATH) != 0) {
        /* Without the capability AT_EMPTY_PATH needs, link through /proc. */
        char self[40];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) != 0) Fail("link", name);
      }
      close(fd);
      ++written;
      ++unnamed;
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail("O_TMPFILE", name);
  }
  int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create", name);
  WriteAll(fd, bytes, optionBytes, name);
  close(fd);
  ++written;
}

/* C:\NEW\N1.ZIP for ROOT/new and n1.zip. */
static size_t DosName(char* out, size_t size, const char* folder, const char* name) {
  size_t at = 0;
  const size_t driveLength = strlen(optionDrive);
  const char* rest = strncmp(folder, optionDrive, driveLength) == 0 ? folder + driveLength : folder;
  at += (size_t)snprintf(out, size, "C:");
  for (; *rest != '\0' && at + 2 < size; ++rest) {
    out[at++] = *rest == '/' ? '\\' : (char)toupper((unsigned char)*rest);
  }
  if (at + 1 < size) out[at++] = '\\';
  for (; *name != '\0' && at + 1 < size; ++name) out[at++] = (char)toupper((unsigned char)*name);
  out[at] = '\0';
  return at;
}

/* The log's time stamp " H:MM:SS", formatted again only when the second
 * moves on. */
static const char* Stamp(void) {
  static time_t last = -1;
  static char text[16];
  const time_t now = time(NULL);
  if (now != last) {
    struct tm parts;
    localtime_r(&now, &parts);
    snprintf(text, sizeof text, "%2d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    last = now;
  }
  return text;
}

static int OpenLog(void) {
  int fd = open(optionLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open", optionLog);
  char line[256];
  const time_t now = time(NULL);
  struct tm parts;
  localtime_r(&now, &parts);
  char day[32];
  strftime(day, sizeof day, "%a %d %b %y", &parts);
  int length = snprintf(line, sizeof line, "\r\n----------  %s, %s 1.00\r\n", day, optionFrom);
  WriteAll(fd, line, (size_t)length, optionLog);
  length = snprintf(line, sizeof line, "+ %s  Scanning netmail folder\r\n", Stamp());
  WriteAll(fd, line, (size_t)length, optionLog);
  return fd;
}

static void LogMessage(int log, const char* dosName) {
  char line[kPathMax + 64];
  int length = snprintf(line, sizeof line,
                        "+ %s  Message to 2:2/3@fidonet from 2:2/1@fidonet\r\n", Stamp());
  WriteAll(log, line, (size_t)length, optionLog);
  length = snprintf(line, sizeof line, "* %s     \300\304\304 Sending file \"%s\"\r\n", Stamp(),
                    dosName);
  WriteAll(log, line, (size_t)length, optionLog);
  length = snprintf(line, sizeof line, "* %s     \300\304\304 Flavour \"Crash\"\r\n", Stamp());
  WriteAll(log, line, (size_t)length, optionLog);
}

static void Flush(int folder, long first) {
  if (written == 0) return;
  if (written > kFewFiles) {
    if (syncfs(folder) != 0) Fail("syncfs", netmailPath);
    return;
  }
  for (long i = 0; i < written; ++i) {
    char name[32];
    snprintf(name, sizeof name, "%ld.msg", first + i);
    int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Fail("open", name);
    if (fdatasync(fd) != 0 && errno != EINVAL) Fail("fdatasync", name);
    close(fd);
  }
  if (fsync(folder) != 0 && errno != EINVAL) Fail("fsync", netmailPath);
}

static const char* Value(int argc, char** argv, int* i) {
  if (*i + 1 >= argc) {
    fprintf(stderr, "floor: %s needs a value\n", argv[*i]);
    exit(2);
  }
  return argv[++*i];
}

static void ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--write=exclusive") == 0) {
      optionExclusive = 1;
    } else if (strcmp(arg, "--report") == 0) {
      optionReport = 1;
    } else if (strcmp(arg, "--from") == 0) {
      optionFrom = Value(argc, argv, &i);
    } else if (strcmp(arg, "--drive") == 0) {
      optionDrive = Value(argc, argv, &i);
    } else if (strcmp(arg, "--log") == 0) {
      optionLog = Value(argc, argv, &i);
    } else if (strcmp(arg, "--list") == 0) {
      optionList = Value(argc, argv, &i);
    } else if (strcmp(arg, "--template") == 0) {
      optionTemplate = Value(argc, argv, &i);
    } else if (strcmp(arg, "--first") == 0) {
      optionFirst = atol(Value(argc, argv, &i));
    } else if (strcmp(arg, "--count") == 0) {
      optionCount = atol(Value(argc, argv, &i));
    } else if (strcmp(arg, "--bytes") == 0) {
      optionBytes = strtoul(Value(argc, argv, &i), NULL, 10);
      if (optionBytes < kHeaderSize) optionBytes = kHeaderSize;
    } else if (arg[0] == '-') {
      fprintf(stderr, "floor: unknown option %s\n", arg);
      exit(2);
    } else if (netmailPath == NULL) {
      netmailPath = arg;
    } else if (sendCount < kMaxSendFolders) {
      sendPaths[sendCount++] = arg;
    } else {
      fprintf(stderr, "floor: more than %d SEND folders\n", kMaxSendFolders);
      exit(2);
    }
  }
  if (netmailPath == NULL || optionFrom == NULL || optionDrive == NULL) {
    fprintf(stderr, "usage: floor --from NAME --drive ROOT [options] NETMAIL SEND...\n");
    exit(2);
  }
}

int main(int argc, char** argv) {
  ParseOptions(argc, argv);

  int folder = open(netmailPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) Fail("open", netmailPath);
  if (flock(folder, LOCK_EX | LOCK_NB) != 0) Fail("flock", netmailPath);

  ScanNetmail(folder);
  for (int i = 0; i < sendCount; ++i) {
    struct Names names = {NULL, 0, 0};
    ListSendFolder(sendPaths[i], &names);
    if (i + 1 < sendCount) {
      for (size_t n = 0; n < names.count; ++n) free(names.names[n]);
      free(names.names);
    } else {
      lastFolderNames = names;
    }
  }
  if (optionList != NULL) ReadOnce(optionList);
  if (optionTemplate != NULL) ReadOnce(optionTemplate);
  const int log = optionLog != NULL ? OpenLog() : -1;

  char* bytes = malloc(optionBytes);
  if (bytes == NULL) Fail("allocate", "a message");
  memset(bytes, 'k', optionBytes);
  memset(bytes, 0, kHeaderSize);
  memcpy(bytes, optionFrom, strnlen(optionFrom, kFromSize - 1));
  const int shown = !isatty(STDOUT_FILENO);
  const long first = optionFirst >= 0 ? optionFirst : highest + 1;
  const char* lastFolder = sendCount > 0 ? sendPaths[sendCount - 1] : "";
  for (long i = 0; i < optionCount; ++i) {
    WriteMessage(folder, bytes, first + i);
    if (!shown && log < 0) continue;
    char dosName[kPathMax];
    DosName(dosName, sizeof dosName, lastFolder,
            (size_t)i < lastFolderNames.count ? lastFolderNames.names[i] : "?");
    if (shown) {
      char line[kPathMax + 32];
      const int length = snprintf(line, sizeof line, "Sending file \"%s\"\n", dosName);
      WriteAll(STDOUT_FILENO, line, (size_t)length, "standard output");
    }
    if (log >= 0) LogMessage(log, dosName);
  }
  Flush(folder, first);
  if (log >= 0) close(log);
  close(folder);

  if (optionReport) {
    printf("scanned %ld own %ld attached %ld listed %ld written %ld unnamed %ld first %ld\n",
           scanned, own, attachedFound, listed, written, unnamed, first);
  }
  return 0;
}
