// Whole-run benchmark: builds a netmail folder with many messages (a tenth
// of them the program's own pending file-attach messages whose files exist)
// and a SEND directory of new files, times complete runs of the built
// netattach program with standard output not a terminal and under a
// pseudo-terminal, and times the bare file operations such a run needs done
// directly with POSIX calls. Prints the time per message, the ratio of the
// run to the bare operations and the run's peak memory.
//
// Usage: run_bench [--short] [--log] [--keep] [build-folder]
//   --short  a small folder (2000 messages, 100 new files) for CI
//   --log    the configuration has a LOGFILE line
//   --keep   builds the folder, prints its path and leaves it for profiling
//   the build folder holds netattach and TQSTR.DAT; by default the parent
//   of this program's folder.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "support/hidden_text.h"

namespace fs = std::filesystem;

namespace {

struct Sizes {
  int messages;  // message files in the netmail folder, numbered 1..messages
  int newFiles;  // files in the SEND directory that no message attaches
};

struct RunResult {
  double seconds = 0;
  long maxRssKb = 0;
  int exitCode = -1;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string HeaderBytes(const std::string& from, const std::string& subject) {
  MsgHeaderRecord header;
  header.fromUserName = from;
  header.toUserName = "Sysop";
  header.subject = subject;
  header.dateTime = "5 Dec 26  09:03:07";
  header.destZone = header.origZone = 2;
  header.destNet = header.origNet = 2;
  header.destNode = 3;
  header.origNode = 1;
  header.attribute = OwnAttributes;
  uint8_t bytes[kMsgHeaderSize];
  EncodeMsgHeader(header, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), kMsgHeaderSize);
}

bool IsOwn(int number) { return number % 10 == 0; }
std::string PendingFileName(int number) { return "p" + std::to_string(number) + ".zip"; }
std::string NewFileName(int index) { return "n" + std::to_string(index) + ".zip"; }

// The netmail folder, the SEND directory, the configuration and the
// language file under `root`.
void BuildTree(const std::string& root, const std::string& buildDir, const Sizes& sizes,
               bool withLog) {
  const std::string programName = RevealHiddenText(ProgramName);
  const std::string ownText = "\x01INTL 2:2/3 2:2/1\r\x01MSGID: 2:2/1@fidonet 0001a1b2c3d4\r\x01" +
                              RevealHiddenText(ProgramIdText) + " " +
                              RevealHiddenText(VersionText) +
                              "\r\x01" "FLAGS  FIL KFS PVT K/S CRA\r\x01Via x\r";
  std::string foreignText;
  while (foreignText.size() < 900) foreignText += "A line of an ordinary netmail message.\r";
  fs::create_directories(root + "/netmail");
  fs::create_directories(root + "/out");
  fs::create_directories(root + "/sema");
  for (int n = 1; n <= sizes.messages; ++n) {
    std::string path = root + "/netmail/" + std::to_string(n) + ".msg";
    if (IsOwn(n)) {
      WriteBytes(path, HeaderBytes(programName, "C:\\OUT\\" + PendingFileName(n)) + ownText);
      WriteBytes(root + "/out/" + PendingFileName(n), "pending");
    } else {
      WriteBytes(path, HeaderBytes("Fred Bloggs", "Hello") + foreignText);
    }
  }
  for (int i = 1; i <= sizes.newFiles; ++i) WriteBytes(root + "/out/" + NewFileName(i), "new");
  std::string config =
      "FRONTDOOR\r\nCREATESEM\r\nSEMAPHORE C:\\SEMA\r\nNETMAIL C:\\NETMAIL\r\nTIMEZONE CET\r\n"
      "SEND C:\\OUT 2:2/1 2:2/3 CRASH @fidonet\r\n";
  if (withLog) config = "LOGFILE C:\\BENCH.LOG\r\n" + config;
  std::string configName = RevealHiddenText(ConfigFileName);
  for (char& c : configName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteBytes(root + "/" + configName, config);
  fs::copy_file(buildDir + "/TQSTR.DAT", root + "/TQSTR.DAT",
                fs::copy_options::overwrite_existing);
}

// Removes what a run wrote, so that the next run finds the same folder.
int RemoveNewMessages(const std::string& root, int firstNew) {
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(root + "/netmail")) {
    std::string name = entry.path().filename().string();
    if (std::atoi(name.c_str()) >= firstNew) {
      fs::remove(entry.path());
      ++removed;
    }
  }
  for (const auto& entry : fs::directory_iterator(root + "/sema")) fs::remove(entry.path());
  fs::remove(root + "/bench.log");
  return removed;
}

// Runs the program in `root`; under a pseudo-terminal of 80 x 25 when
// `terminal`, else with every standard stream on /dev/null.
RunResult RunProgram(const std::string& program, const std::string& root, bool terminal) {
  int master = -1;
  int slave = -1;
  if (terminal) {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      std::perror("openpty");
      return {};
    }
  }
  const std::string drives = "NETATTACH_DRIVES=C=" + root;
  double start = Now();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(root.c_str()) != 0) _exit(127);
    putenv(const_cast<char*>(drives.c_str()));
    unsetenv("FD");
    unsetenv("FDOPT");
    unsetenv("IM");
    unsetenv("IMOPT");
    if (terminal) {
      close(master);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
    } else {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      int errors = open((root + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errors, 2);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (terminal) {
    close(slave);
    char buffer[65536];
    // The terminal's reader: drain everything until the child closes it.
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    close(master);
  }
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  RunResult result;
  result.seconds = Now() - start;
  result.maxRssKb = usage.ru_maxrss;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The file operations a run cannot do without, straight on the host.
double BareOperations(const std::string& root, const Sizes& sizes) {
  const std::string programName = RevealHiddenText(ProgramName);
  const std::string netmail = root + "/netmail/";
  std::vector<char> text(32768);
  char header[kMsgHeaderSize];
  std::string message = HeaderBytes(programName, "C:\\OUT\\N1.ZIP") + std::string(330, 'k');
  double start = Now();

  size_t listed = 0;
  for (const char* folder : {"/netmail", "/out"}) {
    DIR* dir = opendir((root + folder).c_str());
    while (struct dirent* entry = readdir(dir)) listed += entry->d_name[0] != '.';
    closedir(dir);
  }
  for (int n = 1; n <= sizes.messages; ++n) {
    int fd = open((netmail + std::to_string(n) + ".msg").c_str(), O_RDWR);
    if (fd < 0 || read(fd, header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
      std::fprintf(stderr, "bare read of %d failed\n", n);
      std::exit(1);
    }
    if (std::strncmp(header, programName.c_str(), 36) == 0) {
      if (read(fd, text.data(), text.size()) <= 0) std::exit(1);
    }
    close(fd);
  }
  for (int i = 1; i <= sizes.newFiles; ++i) {
    std::string path = netmail + std::to_string(sizes.messages + i) + ".msg";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    if (fd < 0 ||
        write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
      std::fprintf(stderr, "bare write of %s failed\n", path.c_str());
      std::exit(1);
    }
    close(fd);
  }
  double seconds = Now() - start;
  if (listed == 0) std::exit(1);
  RemoveNewMessages(root, sizes.messages + 1);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string DefaultBuildDir() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  bool shortRun = false;
  bool withLog = false;
  bool keep = false;
  std::string buildDir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--short") {
      shortRun = true;
    } else if (arg == "--log") {
      withLog = true;
    } else if (arg == "--keep") {
      keep = true;
    } else {
      buildDir = arg;
    }
  }
  if (buildDir.empty()) buildDir = DefaultBuildDir();
  const std::string program = fs::absolute(buildDir + "/netattach").string();
  if (!fs::exists(program) || !fs::exists(buildDir + "/TQSTR.DAT")) {
    std::fprintf(stderr, "netattach or TQSTR.DAT not found in %s\n", buildDir.c_str());
    return 1;
  }
  InstallProgramKey(ProgramKey);
  const Sizes sizes = shortRun ? Sizes{2000, 100} : Sizes{32000, 1000};
  const int repeats = shortRun ? 3 : 5;

  char pattern[] = "/tmp/netattach-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  std::printf("folder %s: %d messages (%d own pending), %d new files%s\n", root.c_str(),
              sizes.messages, sizes.messages / 10, sizes.newFiles, withLog ? ", with log" : "");
  BuildTree(root, buildDir, sizes, withLog);
  if (keep) {
    std::printf("left for profiling; run: cd %s && NETATTACH_DRIVES=C=%s %s\n", root.c_str(),
                root.c_str(), program.c_str());
    return 0;
  }

  // One run to warm the caches and to check that the run does its job.
  RunResult warm = RunProgram(program, root, false);
  int written = RemoveNewMessages(root, sizes.messages + 1);
  if (warm.exitCode != 0 || written != sizes.newFiles) {
    std::fprintf(stderr, "the run did not do its job: exit code %d, %d of %d messages written\n",
                 warm.exitCode, written, sizes.newFiles);
    std::ifstream errors(root + "/stderr.txt");
    std::string line;
    while (std::getline(errors, line)) std::fprintf(stderr, "  %s\n", line.c_str());
    fs::remove_all(root);
    return 1;
  }

  std::vector<double> bare, plain, terminal;
  long plainRss = 0, terminalRss = 0;
  for (int r = 0; r < repeats; ++r) {
    bare.push_back(BareOperations(root, sizes));
    RunResult p = RunProgram(program, root, false);
    RemoveNewMessages(root, sizes.messages + 1);
    RunResult t = RunProgram(program, root, true);
    int written = RemoveNewMessages(root, sizes.messages + 1);
    if (p.exitCode != 0 || t.exitCode != 0 || written != sizes.newFiles) {
      std::fprintf(stderr, "a timed run failed (exit codes %d, %d; %d written)\n", p.exitCode,
                   t.exitCode, written);
      fs::remove_all(root);
      return 1;
    }
    plain.push_back(p.seconds);
    terminal.push_back(t.seconds);
    plainRss = std::max(plainRss, p.maxRssKb);
    terminalRss = std::max(terminalRss, t.maxRssKb);
  }

  const double handled = sizes.messages + sizes.newFiles;
  auto report = [&](const char* what, const std::vector<double>& times, long rss) {
    double median = Median(times);
    std::printf("%-26s median %8.3f s  min %8.3f s  %7.2f us per message read or written",
                what, median, *std::min_element(times.begin(), times.end()),
                median / handled * 1e6);
    if (rss > 0) std::printf("  peak %ld KiB", rss);
    std::printf("\n");
  };
  std::printf("%d repeats each\n", repeats);
  report("bare file operations", bare, 0);
  report("run, output not terminal", plain, plainRss);
  report("run, under a terminal", terminal, terminalRss);
  std::printf("ratio run/bare: %.2f (not a terminal), %.2f (terminal); goal at most 1.5\n",
              Median(plain) / Median(bare), Median(terminal) / Median(bare));
  fs::remove_all(root);
  return 0;
}
