// Directory search and name look-ups over one large folder, as the netmail
// folder of a busy node can be: builds a folder of N.msg files (32000 by
// default) in a temporary directory mapped as drive C, then times one full
// search for "*.MSG" and one for the names only (as the message scan
// searches), opening and closing every message by its DOS name, and
// resolving every name to its host path, then creating a tenth as many new
// messages; then the same work done straight with POSIX calls (listing the
// folder, stat of every entry, open and close of every file, exclusive
// creates), so the layer's cost per operation can be read off. Prints the
// figures and the peak resident set size.
//
// Usage: folder_bench [--short] [COUNT]   (--short: 2000 files)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/drives.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's peak resident set size in kilobytes, 0 when unknown.
long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

void Report(const char* what, long count, double ms) {
  std::printf("  %-24s %7ld ops %9.1f ms %8.2f us/op\n", what, count, ms, ms * 1000.0 / count);
}

}  // namespace

int main(int argc, char** argv) {
  long count = 32000;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--short") {
      count = 2000;
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      count = std::strtol(arg.c_str(), nullptr, 10);
    }
    // Other arguments (the build folder run_short.sh passes) are not needed.
  }
  if (count < 1) count = 1;

  std::random_device random;
  fs::path root = fs::temp_directory_path() / ("netattach-folder-bench-" + std::to_string(random()));
  fs::create_directories(root);

  Clock::time_point start = Clock::now();
  for (long n = 1; n <= count; ++n) {
    std::ofstream(root / (std::to_string(n) + ".msg"), std::ios::binary) << "message";
  }
  double buildMs = MillisecondsSince(start);

  std::string error;
  if (!platform::InitDrivesFrom("C=" + root.string(), root.string(), &error)) {
    std::fprintf(stderr, "folder_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("folder_bench: a folder of %ld files (built in %.0f ms)\n", count, buildMs);

  start = Clock::now();
  platform::DosSearch search;
  platform::DosDirEntry entry;
  int dosError = 0;
  long found = 0;
  for (bool more = platform::DosFindFirst("C:\\*.MSG", 32, &search, &entry, &dosError); more;
       more = platform::DosFindNext(&search, &entry, &dosError)) {
    ++found;
  }
  double searchMs = MillisecondsSince(start);
  Report("search *.MSG", 1, searchMs);
  std::printf("  %-24s %7ld of %ld\n", "entries found", found, count);

  // The scan's search: names only, so no stat of each entry.
  start = Clock::now();
  long named = 0;
  {
    platform::DosSearch namesSearch;
    namesSearch.namesOnly = true;
    for (bool more = platform::DosFindFirst("C:\\*.MSG", 32, &namesSearch, &entry, &dosError);
         more; more = platform::DosFindNext(&namesSearch, &entry, &dosError)) {
      ++named;
    }
  }
  double namesMs = MillisecondsSince(start);
  Report("search *.MSG, names only", 1, namesMs);
  long failures = named == count ? 0 : 1;

  start = Clock::now();
  for (long n = 1; n <= count; ++n) {
    platform::FileHandle handle = -1;
    std::string name = "C:\\" + std::to_string(n) + ".MSG";
    if (!platform::DosOpen(name, 0x40, &handle, &dosError) ||
        !platform::DosClose(handle, &dosError)) {
      ++failures;
    }
  }
  double openMs = MillisecondsSince(start);
  Report("open+close by name", count, openMs);

  start = Clock::now();
  std::string host;
  for (long n = 1; n <= count; ++n) {
    if (!platform::ResolveHostPath("C:\\" + std::to_string(n) + ".MSG", &host, &dosError)) ++failures;
  }
  double resolveMs = MillisecondsSince(start);
  Report("ResolveHostPath", count, resolveMs);

  // New messages, as a send job writes them: each name is looked up (and
  // missed) before it is created.
  long creates = count / 10 > 0 ? count / 10 : 1;
  start = Clock::now();
  for (long n = count + 1; n <= count + creates; ++n) {
    if (!platform::DosWriteNewFile("C:\\" + std::to_string(n) + ".MSG", "", &dosError)) ++failures;
  }
  Report("create new message", creates, MillisecondsSince(start));

  // The bare host calls for the same work, on the same (now warm) folder.
  const std::string dir = root.string();
  start = Clock::now();
  long listed = 0;
  if (DIR* folder = opendir(dir.c_str())) {
    while (dirent* item = readdir(folder)) listed += item->d_name[0] != '.';
    closedir(folder);
  }
  double bareListMs = MillisecondsSince(start);
  Report("bare readdir", 1, bareListMs);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  start = Clock::now();
  struct stat st;
  for (long n = 1; n <= count; ++n) {
    if (fstatat(dirFd, (std::to_string(n) + ".msg").c_str(), &st, 0) != 0) ++failures;
  }
  double bareStatMs = MillisecondsSince(start);
  close(dirFd);
  Report("bare stat per entry", count, bareStatMs);
  start = Clock::now();
  for (long n = 1; n <= count; ++n) {
    int fd = open((dir + "/" + std::to_string(n) + ".msg").c_str(), O_RDWR);
    if (fd < 0) ++failures;
    close(fd);
  }
  double bareOpenMs = MillisecondsSince(start);
  Report("bare open+close", count, bareOpenMs);
  start = Clock::now();
  for (long n = count + creates + 1; n <= count + 2 * creates; ++n) {
    int fd = open((dir + "/" + std::to_string(n) + ".msg").c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0) ++failures;
    close(fd);
  }
  Report("bare exclusive create", creates, MillisecondsSince(start));
  if (listed != count + creates) ++failures;

  std::printf("  %-24s %9.1f ms (bare %.1f ms: readdir and open+close)\n",
              "names search + opens", namesMs + openMs, bareListMs + bareOpenMs);
  std::printf("  %-24s %9.1f MB\n", "peak RSS", PeakRssKb() / 1024.0);
  if (failures > 0) std::printf("  %ld look-ups FAILED\n", failures);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return found == count && failures == 0 ? 0 : 1;
}
