// Whole-run benchmark: the built netattach program beside its floor (the
// program `floor` in this folder: only the file operations a run needs, done
// with plain POSIX calls), on the same pinned tree, run in alternation pair by
// pair.
//
// The tree: N messages numbered from 2, every tenth one of the program's own
// pending file-attach messages whose file exists (in C:\PEND); M new files in
// C:\NEW; a configuration of NETMAIL and one SEND line for each of the two
// folders; no LOGFILE and no semaphores. Cases: 32000/1000, 32000/0 and
// 1000/1000 with goals (the run at most 1.3x, 1.3x and 1.5x the floor), and
// 32000/1000 with a LOGFILE and through a 10-line template list, without
// (these two in the first place only).
//
// For each case and each place the tree lives (memory: /dev/shm; disk with
// a warm cache: --disk, by default /var/tmp), with standard output not a
// terminal and under a pseudo-terminal of 80 x 25: at least 9 pairs, the
// median of the per-pair ratios run/floor with min and max. Between two runs
// the clean-up deletes the new messages by name, the same for both sides,
// and on disk flushes the file system, so no run's flush carries the last
// one's work. Then, once per case: peak memory (/usr/bin/time -f %M) and the
// system calls per scanned and per new message (strace -c -f) of both.
//
// Two floors are timed: the floor (an unnamed file linked into place, one
// syncfs at the end, an flock on the netmail folder, sorted SEND listings;
// its flags can be changed with --floor-args) and the floor of the program's
// write path as it is today (--write=exclusive --flush=none --no-lock
// --no-sort: an exclusive create and one write, nothing more).
//
// Usage: run_bench [--short] [--pairs K] [--where shm|disk|both] [--disk DIR]
//                  [--case N/M[/log|/list]]... [--floor-args "FLAGS"] [--keep]
//                  [build-folder]
//   --short  one small case (2000/100) in the temporary folder, 3 pairs, no
//            strace; for the test command
//   --keep   builds the first case's tree, prints its path and leaves it
//   the build folder holds netattach and TQSTR.DAT; by default the parent of
//   this program's folder, whose bench/ holds floor.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "support/hidden_text.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  int messages;       // N: numbered 2 .. N+1
  int newFiles;       // M
  bool withLog;       // a LOGFILE line
  bool withList;      // the new files' SEND line names a 10-line template list
  double goal;        // at most this ratio to the floor; 0: no goal
};

struct Tree {
  std::string root;            // drive C:
  Case shape;
  std::vector<std::string> newNames;  // the new messages' host names, in order
  long firstNew = 0;
  size_t messageBytes = 0;     // size of one new message as the program writes it
  bool onDisk = false;
};

struct RunResult {
  double seconds = 0;
  long maxRssKb = 0;
  int exitCode = -1;
};

struct Settings {
  std::string program;
  std::string floor;
  std::string buildDir;
  std::vector<std::string> floorArgs;  // the floor's own flags
  int pairs = 9;
};

const std::vector<std::string> kTodayFloorArgs = {"--write=exclusive", "--flush=none",
                                                  "--no-lock", "--no-sort"};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "run_bench: %s\n", what.c_str());
  std::exit(1);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Die("cannot write " + path);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string HeaderBytes(const std::string& from, const std::string& subject) {
  netmail::MsgHeaderRecord header;
  header.fromUserName = from;
  header.toUserName = "Sysop";
  header.subject = subject;
  header.dateTime = "5 Dec 26  09:03:07";
  header.destZone = header.origZone = 2;
  header.destNet = header.origNet = 2;
  header.destNode = 3;
  header.origNode = 1;
  header.attribute = netmail::OwnAttributes;
  uint8_t bytes[netmail::kMsgHeaderSize];
  netmail::EncodeMsgHeader(header, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), netmail::kMsgHeaderSize);
}

bool IsOwn(int number) { return number % 10 == 0; }

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string CaseName(const Case& shape) {
  std::string name = std::to_string(shape.messages) + "/" + std::to_string(shape.newFiles);
  if (shape.withLog) name += " log";
  if (shape.withList) name += " list";
  return name;
}

// The pinned tree under `root`: netmail/, pend/ (the pending messages'
// files), new/ (the new files), tpl/ (the template list case), the
// configuration and the language file. Host names are lower case.
void BuildTree(const std::string& buildDir, Tree* tree) {
  const Case& shape = tree->shape;
  const std::string& root = tree->root;
  const std::string programName = support::RevealHiddenText(support::ProgramName);
  const std::string ownText = "\x01INTL 2:2/3 2:2/1\r\x01MSGID: 2:2/1@fidonet 0001a1b2c3d4\r\x01" +
                              support::RevealHiddenText(support::ProgramIdText) + " " +
                              support::RevealHiddenText(support::VersionText) +
                              "\r\x01" "FLAGS  FIL KFS PVT K/S CRA\r\x01Via x\r";
  std::string foreignText;
  while (foreignText.size() < 900) foreignText += "A line of an ordinary netmail message.\r";
  for (const char* folder : {"/netmail", "/pend", "/new", "/tpl"}) {
    fs::create_directories(root + folder);
  }
  for (int n = 2; n <= shape.messages + 1; ++n) {
    std::string path = root + "/netmail/" + std::to_string(n) + ".msg";
    if (IsOwn(n)) {
      std::string file = "P" + std::to_string(n) + ".ZIP";
      WriteBytes(path, HeaderBytes(programName, "C:\\PEND\\" + file) + ownText);
      WriteBytes(root + "/pend/" + LowerCase(file), "pending");
    } else {
      WriteBytes(path, HeaderBytes("Fred Bloggs", "Hello") + foreignText);
    }
  }
  for (int i = 1; i <= shape.newFiles; ++i) {
    WriteBytes(root + "/new/n" + std::to_string(i) + ".zip", "new");
  }
  std::string listLine;
  if (shape.withList) {
    // Ten lines, the last match winning: only the last one matches n*.zip.
    const char* patterns[] = {"NODELIST.###", "*.LST", "*.ARC", "*.LZH", "*.ARJ",
                              "X1*.ZIP",      "*.TXT", "*.PKT", "*.TIC", "*.ZIP"};
    std::string list;
    for (const char* pattern : patterns) list += std::string(pattern) + " C:\\TPL\\HELLO.TPL\r\n";
    WriteBytes(root + "/tpl/list.lst", list);
    WriteBytes(root + "/tpl/hello.tpl",
               "$FROM$=File Robot\r\nHello %TOFIRST%,\r\n\r\nhere is %FILE%.\r\n");
    listLine = " @C:\\TPL\\LIST.LST";
  }
  std::string config = "NETMAIL C:\\NETMAIL\r\n"
                       "SEND C:\\PEND 2:2/1 2:2/3 CRASH @fidonet\r\n"
                       "SEND C:\\NEW 2:2/1 2:2/3 CRASH @fidonet" + listLine + "\r\n";
  if (shape.withLog) config = "LOGFILE C:\\BENCH.LOG\r\n" + config;
  WriteBytes(root + "/" + LowerCase(support::RevealHiddenText(support::ConfigFileName)), config);
  fs::copy_file(buildDir + "/TQSTR.DAT", root + "/TQSTR.DAT",
                fs::copy_options::overwrite_existing);
}

// Flushes the tree's file system (on disk), so that no run's flush carries
// the work of the one before.
void FlushTree(const Tree& tree) {
  if (!tree.onDisk) return;
  int fd = open(tree.root.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || syncfs(fd) != 0) Die("syncfs " + tree.root);
  close(fd);
}

// Deletes what a run wrote, by name, the same after either side; the log of
// the LOGFILE case too. Returns how many new messages were there.
int CleanUp(const Tree& tree) {
  int removed = 0;
  const std::string prefix = tree.root + "/netmail/";
  for (const std::string& name : tree.newNames) removed += unlink((prefix + name).c_str()) == 0;
  unlink((tree.root + "/bench.log").c_str());
  FlushTree(tree);
  return removed;
}

// Runs `argv` in the tree's root; under a pseudo-terminal of 80 x 25 when
// `terminal`, else with standard input and output on /dev/null. Standard
// error goes to stderr.txt in the root unless under the terminal.
RunResult Run(const std::vector<std::string>& argv, const Tree& tree, bool terminal) {
  int master = -1;
  int slave = -1;
  if (terminal) {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) Die("openpty failed");
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string drives = "C=" + tree.root;
  const std::string errorsPath = tree.root + "/stderr.txt";
  double start = Now();
  pid_t child = fork();
  if (child == 0) {
    if (chdir(tree.root.c_str()) != 0) _exit(127);
    setenv("NETATTACH_DRIVES", drives.c_str(), 1);
    setenv("TERM", "xterm", 1);
    for (const char* name : {"FD", "FDOPT", "IM", "IMOPT"}) unsetenv(name);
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
      int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(errors, 2);
    }
    execv(args[0], args.data());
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

std::vector<std::string> ProgramCommand(const Settings& settings) { return {settings.program}; }

std::vector<std::string> FloorCommand(const Settings& settings, const Tree& tree,
                                      const std::vector<std::string>& flags) {
  std::vector<std::string> command = {settings.floor};
  command.insert(command.end(), flags.begin(), flags.end());
  std::vector<std::string> rest = {"--from",  support::RevealHiddenText(support::ProgramName),
                                   "--drive", tree.root,
                                   "--first", std::to_string(tree.firstNew),
                                   "--count", std::to_string(tree.shape.newFiles),
                                   "--bytes", std::to_string(tree.messageBytes),
                                   tree.root + "/netmail", tree.root + "/pend", tree.root + "/new"};
  command.insert(command.end(), rest.begin(), rest.end());
  return command;
}

void ShowErrors(const Tree& tree) {
  std::ifstream errors(tree.root + "/stderr.txt");
  std::string line;
  while (std::getline(errors, line)) std::fprintf(stderr, "  %s\n", line.c_str());
}

// One run of the program to warm the caches and to learn what it writes:
// the new messages must be numbered on from N+2 (N+1 is taken), one a file.
// Then one run of each floor, checked against what it reports.
void Prepare(const Settings& settings, Tree* tree) {
  const Case& shape = tree->shape;
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(tree->root + "/netmail")) {
    before.push_back(entry.path().filename().string());
  }
  RunResult warm = Run(ProgramCommand(settings), *tree, false);
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(tree->root + "/netmail")) {
    std::string name = entry.path().filename().string();
    if (std::find(before.begin(), before.end(), name) == before.end()) written.push_back(name);
  }
  std::sort(written.begin(), written.end(), [](const std::string& a, const std::string& b) {
    return std::atol(a.c_str()) < std::atol(b.c_str());
  });
  tree->firstNew = shape.messages + 2;
  for (int i = 0; i < shape.newFiles; ++i) {
    tree->newNames.push_back(std::to_string(tree->firstNew + i) + ".msg");
  }
  if (warm.exitCode != 0 || written != tree->newNames) {
    std::fprintf(stderr, "run_bench: the run did not do its job: exit code %d, %zu of %d "
                 "messages written as %ld.msg on\n", warm.exitCode, written.size(),
                 shape.newFiles, tree->firstNew);
    ShowErrors(*tree);
    std::exit(1);
  }
  tree->messageBytes = written.empty()
                           ? netmail::kMsgHeaderSize
                           : fs::file_size(tree->root + "/netmail/" + written.front());
  CleanUp(*tree);

  for (const auto* flags : {&settings.floorArgs, &kTodayFloorArgs}) {
    std::vector<std::string> command = FloorCommand(settings, *tree, *flags);
    command.insert(command.begin() + 1, "--report");
    const std::string out = tree->root + "/floor.txt";
    std::string shell;
    for (const std::string& arg : command) shell += "'" + arg + "' ";
    int status = std::system((shell + "> '" + out + "'").c_str());
    std::string report = ReadAll(out);
    fs::remove(out);
    const int own = shape.messages / 10;
    char expected[200];
    std::snprintf(expected, sizeof expected, "scanned %d own %d attached %d listed %d written %d",
                  shape.messages, own, own, own + shape.newFiles, shape.newFiles);
    if (status != 0 || report.rfind(expected, 0) != 0) {
      Die("the floor did not do its job: " + report + " (expected " + expected + ")");
    }
    if (CleanUp(*tree) != shape.newFiles) Die("the floor's messages are not where expected");
  }
}

struct Series {
  std::vector<double> program, floor, today;
  std::vector<double> ratio, todayRatio;
  long programRss = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Pairs in alternation: the program and the two floors, their order turned
// each pair, each run followed by the clean-up.
Series TimePairs(const Settings& settings, const Tree& tree, bool terminal) {
  Series series;
  const auto program = ProgramCommand(settings);
  const auto floor = FloorCommand(settings, tree, settings.floorArgs);
  const auto today = FloorCommand(settings, tree, kTodayFloorArgs);
  for (int pair = 0; pair < settings.pairs; ++pair) {
    double times[3] = {};
    for (int step = 0; step < 3; ++step) {
      int which = (pair + step) % 3;
      const auto& command = which == 0 ? program : which == 1 ? floor : today;
      RunResult result = Run(command, tree, terminal);
      int removed = CleanUp(tree);
      if (result.exitCode != 0 || removed != tree.shape.newFiles) {
        std::fprintf(stderr, "run_bench: a timed run failed (%s: exit code %d, %d written)\n",
                     command[0].c_str(), result.exitCode, removed);
        if (!terminal) ShowErrors(tree);
        std::exit(1);
      }
      times[which] = result.seconds;
      if (which == 0) series.programRss = std::max(series.programRss, result.maxRssKb);
    }
    series.program.push_back(times[0]);
    series.floor.push_back(times[1]);
    series.today.push_back(times[2]);
    series.ratio.push_back(times[0] / times[1]);
    series.todayRatio.push_back(times[0] / times[2]);
  }
  return series;
}

std::string RatioText(const std::vector<double>& ratios) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  return text;
}

// Peak resident set size in KiB as /usr/bin/time reports it.
long PeakMemory(const std::vector<std::string>& command, const Tree& tree) {
  const std::string out = tree.root + "/time.txt";
  std::vector<std::string> wrapped = {"/usr/bin/time", "-f", "%M", "-o", out};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  RunResult result = Run(wrapped, tree, false);
  long kb = result.exitCode == 0 ? std::atol(ReadAll(out).c_str()) : -1;
  fs::remove(out);
  CleanUp(tree);
  return kb;
}

// System calls of one run as strace -c -f counts them (the "total" line).
long SystemCalls(const std::vector<std::string>& command, const Tree& tree) {
  const std::string out = tree.root + "/strace.txt";
  std::vector<std::string> wrapped = {"/usr/bin/strace", "-c", "-f", "-o", out, "--"};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  RunResult result = Run(wrapped, tree, false);
  long calls = -1;
  std::istringstream lines(ReadAll(out));
  std::string line;
  while (result.exitCode == 0 && std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() >= 5 && fields.back() == "total") calls = std::atol(fields[3].c_str());
  }
  fs::remove(out);
  CleanUp(tree);
  return calls;
}

// Calls per scanned message (a run with the new files' folder emptied, over
// N) and per new message (the difference to the full run, over M).
struct CallFigures {
  long full = 0, scanOnly = 0;
};

CallFigures CountCalls(const std::vector<std::string>& command, const Tree& tree) {
  CallFigures figures;
  figures.full = SystemCalls(command, tree);
  if (tree.shape.newFiles == 0) {
    figures.scanOnly = figures.full;
    return figures;
  }
  const std::string folder = tree.root + "/new";
  fs::rename(folder, folder + ".away");
  fs::create_directory(folder);
  Tree scanOnly = tree;
  scanOnly.shape.newFiles = 0;
  std::vector<std::string> scanCommand = command;
  for (size_t i = 0; i + 1 < scanCommand.size(); ++i) {
    if (scanCommand[i] == "--count") scanCommand[i + 1] = "0";
  }
  figures.scanOnly = SystemCalls(scanCommand, scanOnly);
  fs::remove(folder);
  fs::rename(folder + ".away", folder);
  return figures;
}

std::string PerMessage(const CallFigures& figures, const Case& shape) {
  char text[64];
  if (shape.newFiles == 0) {
    std::snprintf(text, sizeof text, "%.2f / -", double(figures.scanOnly) / shape.messages);
  } else {
    std::snprintf(text, sizeof text, "%.2f / %.2f", double(figures.scanOnly) / shape.messages,
                  double(figures.full - figures.scanOnly) / shape.newFiles);
  }
  return text;
}

std::string DefaultBuildDir() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().parent_path().string();
}

bool ParseCase(const std::string& text, Case* shape) {
  *shape = Case{0, 0, false, false, 0};
  if (std::sscanf(text.c_str(), "%d/%d", &shape->messages, &shape->newFiles) != 2) return false;
  shape->withLog = text.find("/log") != std::string::npos;
  shape->withList = text.find("/list") != std::string::npos;
  return shape->messages > 0 && shape->messages <= 32000 && shape->newFiles >= 0;
}

std::string MakeRoot(const std::string& parent) {
  std::string pattern = parent + "/netattach-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Die("cannot make a folder in " + parent);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  bool shortRun = false;
  bool keep = false;
  std::string where = "both";
  std::string diskParent = "/var/tmp";
  std::vector<Case> cases;
  Settings settings;
  bool pairsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--short") {
      shortRun = true;
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--pairs") {
      settings.pairs = std::max(1, std::atoi(value().c_str()));
      pairsGiven = true;
    } else if (arg == "--where") {
      where = value();
      if (where != "shm" && where != "disk" && where != "both") Die("--where shm, disk or both");
    } else if (arg == "--disk") {
      diskParent = value();
    } else if (arg == "--case") {
      Case shape;
      if (!ParseCase(value(), &shape)) Die("--case N/M[/log][/list], N at most 32000");
      cases.push_back(shape);
    } else if (arg == "--floor-args") {
      std::istringstream words(value());
      for (std::string word; words >> word;) settings.floorArgs.push_back(word);
    } else if (!arg.empty() && arg[0] == '-') {
      Die("unknown option " + arg);
    } else {
      settings.buildDir = arg;
    }
  }
  if (settings.buildDir.empty()) settings.buildDir = DefaultBuildDir();
  settings.program = fs::absolute(settings.buildDir + "/netattach").string();
  settings.floor = fs::absolute(settings.buildDir + "/bench/floor").string();
  for (const std::string& need :
       {settings.program, settings.floor, settings.buildDir + "/TQSTR.DAT"}) {
    if (!fs::exists(need)) Die(need + " not found (build netattach, language_files and floor)");
  }
  support::InstallProgramKey(support::ProgramKey);

  // The goal cases, then the two without a goal.
  if (cases.empty() && shortRun) cases = {{2000, 100, false, false, 0}};
  if (cases.empty()) {
    cases = {{32000, 1000, false, false, 1.3}, {32000, 0, false, false, 1.3},
             {1000, 1000, false, false, 1.5}, {32000, 1000, true, false, 0},
             {32000, 1000, false, true, 0}};
  } else {
    for (Case& shape : cases) {
      if (shape.withLog || shape.withList) continue;
      if (shape.messages == 32000 && (shape.newFiles == 1000 || shape.newFiles == 0))
        shape.goal = 1.3;
      if (shape.messages == 1000 && shape.newFiles == 1000) shape.goal = 1.5;
    }
  }
  if (shortRun && !pairsGiven) settings.pairs = 3;
  std::vector<std::pair<std::string, std::string>> places;  // name, parent folder
  if (shortRun) {
    places = {{"tmp", fs::temp_directory_path().string()}};
  } else {
    if (where != "disk") places.push_back({"shm", "/dev/shm"});
    if (where != "shm") places.push_back({"disk", diskParent});
  }
  const bool counting = !shortRun && fs::exists("/usr/bin/strace") && fs::exists("/usr/bin/time");
  if (!shortRun && !counting) {
    std::printf("no /usr/bin/strace or /usr/bin/time (packages strace, time): no memory or "
                "system call figures\n");
  }

  if (keep) {
    Tree tree;
    tree.root = MakeRoot(places.front().second);
    tree.shape = cases.front();
    BuildTree(settings.buildDir, &tree);
    std::printf("left for profiling; run: cd %s && NETATTACH_DRIVES=C=%s %s\n",
                tree.root.c_str(), tree.root.c_str(), settings.program.c_str());
    return 0;
  }

  std::printf("%d pairs a row; ratio = run / floor, median of the pairs (min-max); floor "
              "args:", settings.pairs);
  for (const std::string& arg : settings.floorArgs) std::printf(" %s", arg.c_str());
  std::printf(
      "%s; today's-write floor: an exclusive create and one write, no flush, lock "
      "or sort\n",
      settings.floorArgs.empty() ? " (none: O_TMPFILE+linkat, syncfs, flock, sort)" : "");
  std::printf("%-5s %-16s %-8s %9s %9s %18s %6s %18s\n", "where", "case", "stdout", "run s",
              "floor s", "ratio", "goal", "ratio today-floor");
  // The program's median time of a case without a list, by place and
  // output mode, for the list case's own figure: a list must cost at most
  // 1.5x the same run without it.
  std::vector<std::pair<std::string, double>> plainTimes;
  for (const Case& shape : cases) {
    // The LOGFILE and list cases are reported from the first place only.
    const size_t placeCount = shape.withLog || shape.withList ? 1 : places.size();
    for (size_t p = 0; p < placeCount; ++p) {
      Tree tree;
      tree.shape = shape;
      tree.onDisk = places[p].first == "disk";
      tree.root = MakeRoot(places[p].second);
      BuildTree(settings.buildDir, &tree);
      FlushTree(tree);
      Prepare(settings, &tree);
      for (bool terminal : {false, true}) {
        Series series = TimePairs(settings, tree, terminal);
        char goal[16] = "-";
        if (shape.goal > 0) std::snprintf(goal, sizeof goal, "%.1f", shape.goal);
        std::printf("%-5s %-16s %-8s %9.3f %9.3f %18s %6s %18s\n", places[p].first.c_str(),
                    CaseName(shape).c_str(), terminal ? "terminal" : "/dev/null",
                    Median(series.program), Median(series.floor), RatioText(series.ratio).c_str(),
                    goal, RatioText(series.todayRatio).c_str());
        const std::string key = places[p].first + " " + std::to_string(shape.messages) + "/" +
                                std::to_string(shape.newFiles) + (terminal ? " t" : " n");
        if (!shape.withList && !shape.withLog) plainTimes.push_back({key, Median(series.program)});
        for (const auto& [plainKey, seconds] : plainTimes) {
          if (shape.withList && plainKey == key) {
            std::printf("      the list run takes %.2fx the same run without a list (at most "
                        "1.5x)\n", Median(series.program) / seconds);
          }
        }
        if (shortRun && !terminal) {
          std::printf("%s: run's peak memory %ld KiB\n", CaseName(shape).c_str(),
                      series.programRss);
        }
        std::fflush(stdout);
      }
      if (counting && p == 0) {
        const auto program = ProgramCommand(settings);
        const auto floor = FloorCommand(settings, tree, settings.floorArgs);
        const auto today = FloorCommand(settings, tree, kTodayFloorArgs);
        long programKb = PeakMemory(program, tree);
        long floorKb = PeakMemory(floor, tree);
        std::string line = CaseName(shape) + ": peak memory run " + std::to_string(programKb) +
                           " KiB, floor " + std::to_string(floorKb) +
                           " KiB; system calls per scanned / per new message: run " +
                           PerMessage(CountCalls(program, tree), shape) + ", floor " +
                           PerMessage(CountCalls(floor, tree), shape) + ", today-floor " +
                           PerMessage(CountCalls(today, tree), shape);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
      }
      fs::remove_all(tree.root);
    }
  }
  return 0;
}
