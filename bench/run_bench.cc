// Whole-run benchmark: the built netattach program beside its floor (the
// program `floor` of floor.c in this folder: the file operations a run
// needs, as lean as they go, in plain C without the C++ runtime), on the same
// pinned tree, run in alternation pair by pair.
//
// The tree: N messages numbered from 2, every tenth one of the program's own
// pending file-attach messages whose file exists (in C:\PEND); M new files in
// C:\NEW; a configuration of NETMAIL and one SEND line for each of the two
// folders; no semaphores. Rows and their goals (run / floor at most):
// 32000/1000 1.15, 32000/0 1.10, 1000/1000 1.25, and 32000/1000 with a
// LOGFILE (the floor appends the same lines to a file opened once) and
// through a 10-line template list (the floor reads the list and the template
// once), 1.20 each.
//
// Each row: with standard output on /dev/null and on a pseudo-terminal of
// 80 x 25 that the benchmark opens and drains itself, at least 15 pairs in
// turning order, the median of the per-pair ratios run/floor with min and
// max. The timed part is the run alone, from the spawn to the reaping of the
// process; the clean-up (deleting the new messages by name, the log; on disk
// a flush of the file system, so no run's flush carries the last one's work)
// comes after it, the same for either side. The plain rows also time the
// earlier floor (path_floor: whole paths, the shared C++ runtime) and give
// its time over the lean floor's. The benchmark and all it starts are pinned
// to the cores given (--cpus, by default those it may run on).
//
// Then: peak memory (GNU time, -f %M) of program and floor per row, and its
// growth per scanned message between the 1000- and the 32000-message trees;
// system calls (strace -c -f) per scanned message (a run with the new files'
// folder emptied, over N) and per new message (the difference, over M), with
// and without a log and through a list.
//
// Usage: run_bench [--short] [--pairs K] [--cpus LIST] [--where shm|disk|both]
//                  [--disk DIR] [--case N/M[/log|/list]]... [--keep]
//                  [build-folder]
//   --short  one small case (2000/100) in the temporary folder, 3 pairs, no
//            strace; for the test command, which times nothing against goals
//   --cpus   cores to pin to, as taskset -c takes them: 0-1 or 0,2
//   --keep   builds the first case's tree, prints its path and leaves it
//   the build folder holds netattach and TQSTR.DAT; by default the parent of
//   this program's folder, whose bench/ holds floor and path_floor.
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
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
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "support/hidden_text.h"

extern char** environ;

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
  std::string pathFloor;
  std::string buildDir;
  int pairs = 15;
};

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
// error goes to stderr.txt in the root unless under the terminal. Everything
// that can be made ready before the spawn is: the timed part is the spawn,
// the run and the reaping (and on the terminal the draining, which goes on
// while the run writes).
RunResult Run(const std::vector<std::string>& argv, const Tree& tree, bool terminal) {
  int master = -1;
  int slave = -1;
  char slaveName[256] = {};
  if (terminal) {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, slaveName, nullptr, &size) != 0) Die("openpty failed");
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** name = environ; *name != nullptr; ++name) {
    const std::string entry = *name;
    const std::string key = entry.substr(0, entry.find('='));
    if (key == "NETATTACH_DRIVES" || key == "TERM" || key == "FD" || key == "FDOPT" ||
        key == "IM" || key == "IMOPT") {
      continue;
    }
    environment.push_back(entry);
  }
  environment.push_back("NETATTACH_DRIVES=C=" + tree.root);
  environment.push_back("TERM=xterm");
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string errorsPath = tree.root + "/stderr.txt";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, tree.root.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (terminal) {
    // A new session whose first terminal opened becomes its controlling one.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, slaveName, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t child = -1;
  const double start = Now();
  const int spawned = posix_spawn(&child, args[0], &actions, &attributes, args.data(),
                                  envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) Die("cannot start " + argv[0] + ": " + std::strerror(spawned));
  if (terminal) {
    close(slave);
    char buffer[65536];
    // The terminal's reader: drain everything until the child closes it.
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  }
  int status = 0;
  struct rusage usage = {};
  wait4(child, &status, 0, &usage);
  RunResult result;
  result.seconds = Now() - start;
  if (terminal) close(master);
  result.maxRssKb = usage.ru_maxrss;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<std::string> ProgramCommand(const Settings& settings) { return {settings.program}; }

// The lean floor, with the log or the list and template the row asks for;
// it numbers the new messages on from the highest it lists.
std::vector<std::string> FloorCommand(const Settings& settings, const Tree& tree) {
  std::vector<std::string> command = {settings.floor,
                                      "--from",  support::RevealHiddenText(support::ProgramName),
                                      "--drive", tree.root,
                                      "--count", std::to_string(tree.shape.newFiles),
                                      "--bytes", std::to_string(tree.messageBytes)};
  if (tree.shape.withLog) command.insert(command.end(), {"--log", tree.root + "/bench.log"});
  if (tree.shape.withList) {
    command.insert(command.end(), {"--list", tree.root + "/tpl/list.lst", "--template",
                                   tree.root + "/tpl/hello.tpl"});
  }
  command.insert(command.end(),
                 {tree.root + "/netmail", tree.root + "/pend", tree.root + "/new"});
  return command;
}

// The earlier floor, as it was timed before: whole paths, the shared C++
// runtime, one syncfs, no output.
std::vector<std::string> PathFloorCommand(const Settings& settings, const Tree& tree) {
  return {settings.pathFloor,
          "--from",  support::RevealHiddenText(support::ProgramName),
          "--drive", tree.root,
          "--first", std::to_string(tree.firstNew),
          "--count", std::to_string(tree.shape.newFiles),
          "--bytes", std::to_string(tree.messageBytes),
          tree.root + "/netmail", tree.root + "/pend", tree.root + "/new"};
}

bool Plain(const Case& shape) { return !shape.withLog && !shape.withList; }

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

  // The floor as timed, and once by exclusive creates, the way it takes
  // where the file system refuses unnamed files.
  std::vector<std::vector<std::string>> floors = {FloorCommand(settings, *tree),
                                                  FloorCommand(settings, *tree)};
  floors[1].insert(floors[1].begin() + 1, "--write=exclusive");
  if (Plain(shape)) floors.push_back(PathFloorCommand(settings, *tree));
  for (size_t f = 0; f < floors.size(); ++f) {
    std::vector<std::string> command = floors[f];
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
    if (f == 1) {
      std::snprintf(expected + std::strlen(expected), sizeof expected - std::strlen(expected),
                    " unnamed 0 first %ld", tree->firstNew);
    }
    if (status != 0 || report.find(expected) == std::string::npos) {
      Die("the floor did not do its job: " + report + " (expected " + expected + ")");
    }
    if (CleanUp(*tree) != shape.newFiles) Die("the floor's messages are not where expected");
  }
}

struct Series {
  std::vector<double> program, floor, pathFloor;
  std::vector<double> ratio, pathRatio;  // run / floor; earlier floor / floor
  long programRss = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Pairs in alternation: the program and the floor (on the plain rows also
// the earlier floor), their order turned each pair, each run followed by the
// clean-up outside its timing.
Series TimePairs(const Settings& settings, const Tree& tree, bool terminal) {
  Series series;
  std::vector<std::vector<std::string>> commands = {ProgramCommand(settings),
                                                    FloorCommand(settings, tree)};
  if (Plain(tree.shape)) commands.push_back(PathFloorCommand(settings, tree));
  const int sides = static_cast<int>(commands.size());
  for (int pair = 0; pair < settings.pairs; ++pair) {
    double times[3] = {};
    for (int step = 0; step < sides; ++step) {
      const int which = (pair + step) % sides;
      const auto& command = commands[which];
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
    series.ratio.push_back(times[0] / times[1]);
    if (sides == 3) {
      series.pathFloor.push_back(times[2]);
      series.pathRatio.push_back(times[2] / times[1]);
    }
  }
  return series;
}

std::string RatioText(const std::vector<double>& ratios) {
  if (ratios.empty()) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  return text;
}

// Peak resident set size in KiB as /usr/bin/time reports it, the median of
// three runs (single runs differ by some pages); -1 if a run failed.
long PeakMemory(const std::vector<std::string>& command, const Tree& tree) {
  const std::string out = tree.root + "/time.txt";
  std::vector<std::string> wrapped = {"/usr/bin/time", "-f", "%M", "-o", out};
  wrapped.insert(wrapped.end(), command.begin(), command.end());
  std::vector<double> peaks;
  for (int run = 0; run < 3; ++run) {
    RunResult result = Run(wrapped, tree, false);
    const long kb = result.exitCode == 0 ? std::atol(ReadAll(out).c_str()) : -1;
    fs::remove(out);
    CleanUp(tree);
    if (kb < 0) return -1;
    peaks.push_back(double(kb));
  }
  return static_cast<long>(Median(peaks));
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

// Parses a core list as taskset -c takes it ("0-1", "0,2,4-5") into `set`.
bool ParseCpus(const std::string& text, cpu_set_t* set) {
  CPU_ZERO(set);
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ',');) {
    int first = -1;
    int last = -1;
    const int fields = std::sscanf(part.c_str(), "%d-%d", &first, &last);
    if (fields < 1 || first < 0 || first >= CPU_SETSIZE) return false;
    if (fields == 1) last = first;
    if (last < first || last >= CPU_SETSIZE) return false;
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, set);
  }
  return CPU_COUNT(set) > 0;
}

std::string CpuText(const cpu_set_t& set) {
  std::string text;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!text.empty()) text += ",";
    text += std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
    cpu = last;
  }
  return text;
}

// What a row's measurements beside the timing gave.
struct Extra {
  long programKb = -1, floorKb = -1;
  CallFigures programCalls, floorCalls;
};

std::string GoalText(double goal) {
  if (goal <= 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", goal);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool shortRun = false;
  bool keep = false;
  std::string where = "shm";
  std::string diskParent = "/var/tmp";
  std::vector<Case> cases;
  Settings settings;
  bool pairsGiven = false;
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) Die("cannot read the cores allowed");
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
    } else if (arg == "--cpus") {
      if (!ParseCpus(value(), &cpus)) Die("--cpus takes a list such as 0-1 or 0,2");
    } else if (arg == "--where") {
      where = value();
      if (where != "shm" && where != "disk" && where != "both") Die("--where shm, disk or both");
    } else if (arg == "--disk") {
      diskParent = value();
    } else if (arg == "--case") {
      Case shape;
      if (!ParseCase(value(), &shape)) Die("--case N/M[/log][/list], N at most 32000");
      cases.push_back(shape);
    } else if (!arg.empty() && arg[0] == '-') {
      Die("unknown option " + arg);
    } else {
      settings.buildDir = arg;
    }
  }
  if (settings.buildDir.empty()) settings.buildDir = DefaultBuildDir();
  settings.program = fs::absolute(settings.buildDir + "/netattach").string();
  settings.floor = fs::absolute(settings.buildDir + "/bench/floor").string();
  settings.pathFloor = fs::absolute(settings.buildDir + "/bench/path_floor").string();
  for (const std::string& need : {settings.program, settings.floor, settings.pathFloor,
                                  settings.buildDir + "/TQSTR.DAT"}) {
    if (!fs::exists(need)) {
      Die(need + " not found (build netattach, language_files, floor and path_floor)");
    }
  }
  // Pinned here, so that the runs, the floors and this reader of their
  // terminal all stay on the same cores.
  if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) Die("cannot pin to cores " + CpuText(cpus));
  support::InstallProgramKey(support::ProgramKey);

  // The goals, as the median of the pairs, run / floor.
  const auto goalOf = [](const Case& shape) {
    if (shape.messages != 32000 && shape.messages != 1000) return 0.0;
    if (shape.withLog || shape.withList)
      return shape.messages == 32000 && shape.newFiles == 1000 ? 1.20 : 0.0;
    if (shape.messages == 32000)
      return shape.newFiles == 1000 ? 1.15 : shape.newFiles == 0 ? 1.10 : 0.0;
    return shape.newFiles == 1000 ? 1.25 : 0.0;
  };
  if (cases.empty() && shortRun) cases = {{2000, 100, false, false, 0}};
  if (cases.empty()) {
    cases = {{32000, 1000, false, false, 0}, {32000, 0, false, false, 0},
             {1000, 1000, false, false, 0}, {32000, 1000, true, false, 0},
             {32000, 1000, false, true, 0}};
  }
  if (!shortRun) {
    for (Case& shape : cases) shape.goal = goalOf(shape);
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

  std::printf("%d pairs a row in turning order, pinned to cores %s (%d); ratio = run / floor, "
              "median of the pairs (min-max); earlier = the earlier floor's time / the "
              "floor's\n", settings.pairs, CpuText(cpus).c_str(), CPU_COUNT(&cpus));
  std::printf("%-5s %-16s %-9s %8s %8s %18s %6s %18s\n", "where", "case", "stdout", "run s",
              "floor s", "ratio", "goal", "earlier / floor");
  std::map<std::string, Extra> extras;  // by case name, first place only
  std::vector<std::string> order;
  for (const Case& shape : cases) {
    for (size_t p = 0; p < places.size(); ++p) {
      Tree tree;
      tree.shape = shape;
      tree.onDisk = places[p].first == "disk";
      tree.root = MakeRoot(places[p].second);
      BuildTree(settings.buildDir, &tree);
      FlushTree(tree);
      Prepare(settings, &tree);
      for (bool terminal : {false, true}) {
        Series series = TimePairs(settings, tree, terminal);
        std::printf("%-5s %-16s %-9s %8.3f %8.3f %18s %6s %18s\n", places[p].first.c_str(),
                    CaseName(shape).c_str(), terminal ? "terminal" : "/dev/null",
                    Median(series.program), Median(series.floor), RatioText(series.ratio).c_str(),
                    GoalText(shape.goal).c_str(), RatioText(series.pathRatio).c_str());
        if (shortRun && !terminal) {
          std::printf("%s: run's peak memory %ld KiB\n", CaseName(shape).c_str(),
                      series.programRss);
        }
        std::fflush(stdout);
      }
      if (counting && p == 0) {
        Extra extra;
        extra.programKb = PeakMemory(ProgramCommand(settings), tree);
        extra.floorKb = PeakMemory(FloorCommand(settings, tree), tree);
        extra.programCalls = CountCalls(ProgramCommand(settings), tree);
        extra.floorCalls = CountCalls(FloorCommand(settings, tree), tree);
        extras[CaseName(shape)] = extra;
        order.push_back(CaseName(shape));
      }
      fs::remove_all(tree.root);
    }
  }
  if (extras.empty()) return 0;

  std::printf("\n%-16s %22s %30s %30s\n", "case", "peak KiB run / floor",
              "calls per scanned run / floor", "calls per new run / floor");
  for (const std::string& name : order) {
    const Extra& extra = extras[name];
    Case shape;
    ParseCase(name.substr(0, name.find(' ')), &shape);
    const auto perScanned = [&](const CallFigures& figures) {
      return double(figures.scanOnly) / shape.messages;
    };
    const auto perNew = [&](const CallFigures& figures) {
      return shape.newFiles == 0 ? 0.0 : double(figures.full - figures.scanOnly) / shape.newFiles;
    };
    char calls[64] = "-";
    if (shape.newFiles > 0) {
      std::snprintf(calls, sizeof calls, "%.2f / %.2f", perNew(extra.programCalls),
                    perNew(extra.floorCalls));
    }
    char kb[48];
    std::snprintf(kb, sizeof kb, "%ld / %ld", extra.programKb, extra.floorKb);
    char scannedCalls[48];
    std::snprintf(scannedCalls, sizeof scannedCalls, "%.2f / %.2f", perScanned(extra.programCalls),
                  perScanned(extra.floorCalls));
    std::printf("%-16s %22s %30s %30s\n", name.c_str(), kb, scannedCalls, calls);
  }
  std::printf("goal for the calls per new message: at most the floor's + 2, with and without "
              "a log; through a list also one stat per template file and SEND job\n");
  // Growth of peak memory per scanned message, between the two tree sizes.
  const auto big = extras.find("32000/1000");
  const auto small = extras.find("1000/1000");
  if (big != extras.end() && small != extras.end()) {
    const auto growth = [](long bigKb, long smallKb) {
      return double(bigKb - smallKb) * 1024 / (32000 - 1000);
    };
    std::printf("peak memory growth per scanned message (1000/1000 to 32000/1000): run %.1f "
                "bytes, floor %.1f bytes (goal: run at most 16; fixed footprint no larger "
                "than before)\n", growth(big->second.programKb, small->second.programKb),
                growth(big->second.floorKb, small->second.floorKb));
  }
  return 0;
}
