// The earlier floor of a whole run, kept beside the lean one (floor.c) to
// show what the way of measuring weighs: it opens every message by its whole
// path, lists with opendir, and links the C++ runtime dynamically. The file
// operations it does, phase by phase:
//   1. take an exclusive flock on the netmail folder (--no-lock: none);
//   2. list the netmail folder; open, read the header of and close every
//      *.msg; for each own message (From is --from) stat the subject's host
//      file and read the text in one call;
//   3. list every SEND folder and sort its names (--no-sort: unsorted);
//   4. create each new message with one write: an unnamed file (O_TMPFILE)
//      linked into place, falling back to an exclusive create where the file
//      system has no unnamed files (--write=exclusive: always the latter);
//   5. flush once at the end with syncfs (--flush=none: no flush).
//
// Usage: path_floor [options] NETMAIL-FOLDER SEND-FOLDER...
//   --from NAME    the From name of own messages
//   --drive ROOT   host folder of drive C:, for the subjects' files
//   --first N      number of the first new message (N.msg)
//   --count M      new messages to write, numbered N, N+1, ...
//   --bytes B      size of each new message (header and text)
//   --report       print what was done (for the harness's check)
// Host names in the tree are lower case, so a subject C:\PEND\P2.ZIP is the
// host file ROOT/pend/p2.zip.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeaderSize = 190;
constexpr size_t kFromSize = 36;
constexpr size_t kSubjectOffset = 72;
constexpr size_t kSubjectSize = 72;
constexpr size_t kTextMax = 32768;

enum class WriteMode { kUnnamed, kExclusive };

struct Options {
  WriteMode write = WriteMode::kUnnamed;
  bool flush = true;
  bool lock = true;
  bool sort = true;
  bool report = false;
  std::string from;
  std::string drive;
  long first = 1;
  long count = 0;
  size_t bytes = kHeaderSize;
  std::string netmail;
  std::vector<std::string> sendFolders;
};

struct Counts {
  long scanned = 0;
  long own = 0;
  long attachedFound = 0;
  long listed = 0;
  long written = 0;
  long unnamed = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "path_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

bool EndsWithMsg(const char* name) {
  size_t length = std::strlen(name);
  return length > 4 && strcasecmp(name + length - 4, ".msg") == 0;
}

// C:\PEND\P2.ZIP -> ROOT/pend/p2.zip
std::string SubjectHostPath(const std::string& root, const char* subject) {
  std::string path = root;
  const char* rest = subject;
  if (rest[0] != '\0' && rest[1] == ':') rest += 2;
  for (; *rest != '\0'; ++rest) {
    char c = *rest == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*rest)));
    path += c;
  }
  return path;
}

void ScanNetmail(const Options& options, Counts* counts) {
  DIR* folder = opendir(options.netmail.c_str());
  if (folder == nullptr) Fail("opendir " + options.netmail);
  const std::string prefix = options.netmail + "/";
  std::vector<char> text(kTextMax);
  char header[kHeaderSize];
  char from[kFromSize + 1] = {};
  std::strncpy(from, options.from.c_str(), kFromSize);
  while (dirent* entry = readdir(folder)) {
    if (!EndsWithMsg(entry->d_name)) continue;
    int fd = open((prefix + entry->d_name).c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) Fail("open " + prefix + entry->d_name);
    if (read(fd, header, kHeaderSize) != static_cast<ssize_t>(kHeaderSize)) Fail("read header");
    ++counts->scanned;
    if (std::memcmp(header, from, kFromSize) == 0) {
      ++counts->own;
      char subject[kSubjectSize + 1] = {};
      std::memcpy(subject, header + kSubjectOffset, kSubjectSize);
      struct stat st;
      if (stat(SubjectHostPath(options.drive, subject).c_str(), &st) == 0) {
        ++counts->attachedFound;
        if (read(fd, text.data(), text.size()) < 0) Fail("read text");
      }
    }
    close(fd);
  }
  closedir(folder);
}

void ListSendFolders(const Options& options, Counts* counts) {
  for (const std::string& path : options.sendFolders) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) Fail("opendir " + path);
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(folder);
    if (options.sort) std::sort(names.begin(), names.end());
    counts->listed += static_cast<long>(names.size());
  }
}

// One new message: O_TMPFILE, one write, linkat; or an exclusive create and
// one write where the folder refuses unnamed files.
void WriteMessage(const Options& options, int folderFd, const std::string& bytes, long number,
                  Counts* counts) {
  const std::string name = std::to_string(number) + ".msg";
  const std::string path = options.netmail + "/" + name;
  if (options.write == WriteMode::kUnnamed) {
    int fd = openat(folderFd, ".", O_TMPFILE | O_WRONLY, 0644);
    if (fd >= 0) {
      if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        Fail("write " + path);
      }
      if (linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) != 0) {
        // Without the capability AT_EMPTY_PATH needs, link through /proc.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
          Fail("linkat " + path);
        }
      }
      close(fd);
      ++counts->written;
      ++counts->unnamed;
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Fail("O_TMPFILE " + path);
  }
  int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail("create " + path);
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Fail("write " + path);
  }
  close(fd);
  ++counts->written;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "path_floor: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--write=exclusive") {
      options.write = WriteMode::kExclusive;
    } else if (arg == "--write=unnamed") {
      options.write = WriteMode::kUnnamed;
    } else if (arg == "--flush=none") {
      options.flush = false;
    } else if (arg == "--flush=syncfs") {
      options.flush = true;
    } else if (arg == "--no-lock") {
      options.lock = false;
    } else if (arg == "--no-sort") {
      options.sort = false;
    } else if (arg == "--report") {
      options.report = true;
    } else if (arg == "--from") {
      options.from = value();
    } else if (arg == "--drive") {
      options.drive = value();
    } else if (arg == "--first") {
      options.first = std::atol(value().c_str());
    } else if (arg == "--count") {
      options.count = std::atol(value().c_str());
    } else if (arg == "--bytes") {
      options.bytes = std::max<size_t>(kHeaderSize, std::strtoul(value().c_str(), nullptr, 10));
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "path_floor: unknown option %s\n", arg.c_str());
      std::exit(2);
    } else if (options.netmail.empty()) {
      options.netmail = arg;
    } else {
      options.sendFolders.push_back(arg);
    }
  }
  if (options.netmail.empty() || options.from.empty() || options.drive.empty()) {
    std::fprintf(stderr, "usage: path_floor --from NAME --drive ROOT [options] NETMAIL SEND...\n");
    std::exit(2);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  Counts counts;

  int folderFd = open(options.netmail.c_str(), O_RDONLY | O_DIRECTORY);
  if (folderFd < 0) Fail("open " + options.netmail);
  if (options.lock && flock(folderFd, LOCK_EX | LOCK_NB) != 0) Fail("flock " + options.netmail);

  ScanNetmail(options, &counts);
  ListSendFolders(options, &counts);

  std::string bytes(options.bytes, 'k');
  std::memset(bytes.data(), 0, kHeaderSize);
  std::memcpy(bytes.data(), options.from.data(), std::min(options.from.size(), kFromSize - 1));
  for (long i = 0; i < options.count; ++i) {
    WriteMessage(options, folderFd, bytes, options.first + i, &counts);
  }
  if (options.flush && options.count > 0 && syncfs(folderFd) != 0) Fail("syncfs");
  close(folderFd);

  if (options.report) {
    std::printf("scanned %ld own %ld attached %ld listed %ld written %ld unnamed %ld\n",
                counts.scanned, counts.own, counts.attachedFound, counts.listed, counts.written,
                counts.unnamed);
  }
  return 0;
}
