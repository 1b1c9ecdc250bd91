// The built program in a real terminal: run inside a detached tmux session of
// 80 x 25 (or smaller), the screen it leaves is captured with its colours and
// read back cell by cell: the frame, the titles, the bar, the percent figure
// and the final line, in the PC colours as the terminal shows them, and the
// terminal given back (normal screen, cursor shown) after a normal end and
// after Ctrl-C, and while the run is stopped by SIGTSTP.
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/test_tree.h"

namespace {

// One cell as the terminal shows it: a character and the SGR colour codes
// (30..37 and 90..97 foreground, 40..47 background, 39 and 49 default).
struct TermCell {
  std::string ch = " ";
  int fg = 39;
  int bg = 49;
};

using TermScreen = std::vector<std::vector<TermCell>>;  // [row][column], both from 0

void ApplySgr(const std::string& params, TermCell* pen) {
  std::vector<int> codes;
  int value = 0;
  bool any = false;
  for (char c : params + ";") {
    if (c == ';') {
      codes.push_back(any ? value : 0);
      value = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    }
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i];
    if (code == 0) {
      pen->fg = 39;
      pen->bg = 49;
    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97) || code == 39) {
      pen->fg = code;
    } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107) || code == 49) {
      pen->bg = code;
    } else if (code == 38 || code == 48) {
      i += (i + 1 < codes.size() && codes[i + 1] == 2) ? 4 : 2;  // 256 or true colour
    }
  }
}

// The output of `capture-pane -p -e` as cells. tmux carries the colour state
// from line to line and leaves out trailing blanks.
TermScreen ParseCapture(const std::string& capture, int rows, int columns) {
  TermScreen screen(rows, std::vector<TermCell>(columns));
  TermCell pen;
  int row = 0, column = 0;
  for (size_t i = 0; i < capture.size() && row < rows;) {
    const auto c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm') {
        ApplySgr(capture.substr(i + 2, end - i - 2), &pen);
      }
      i = end + 1;
    } else {
      size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (column < columns) {
        screen[row][column] = TermCell{capture.substr(i, length), pen.fg, pen.bg};
      }
      ++column;
      i += length;
    }
  }
  return screen;
}

// The characters of `count` cells from `column` (1-based) of `row` (1-based).
std::string CellText(const TermScreen& screen, int row, int column, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += screen[row - 1][column - 1 + i].ch;
  return text;
}

// The UTF-8 characters of `text`, one a cell.
std::vector<std::string> Utf8Cells(const std::string& text) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cells.push_back(text.substr(i, length));
    i += length;
  }
  return cells;
}

// A piece of the expected screen: code page 437 text at a place, in the
// terminal colours that its PC attribute stands for.
struct Expect {
  const char* name;
  int row, column;
  std::string text;  // code page 437
  int fg, bg;
};

void CheckCells(const TermScreen& screen, const std::vector<Expect>& expects) {
  for (const Expect& e : expects) {
    const std::vector<std::string> cells = Utf8Cells(platform::Cp437ToUtf8(e.text));
    for (size_t i = 0; i < cells.size(); ++i) {
      const TermCell& cell = screen[e.row - 1][e.column - 1 + i];
      const std::string where = std::string(e.name) + " at row " + std::to_string(e.row) +
                                " column " + std::to_string(e.column + i);
      EXPECT_EQ(cell.ch, cells[i]) << where;
      EXPECT_EQ(cell.fg, e.fg) << where;
      EXPECT_EQ(cell.bg, e.bg) << where;
    }
  }
}

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed";
    }
    tree_.UseLanguageFile();
    tree_.MakeDir("netmail");
    tree_.MakeDir("out");
    tree_.MakeDir("sema");
    // Two messages already in the folder for the scan to walk through.
    tree_.WriteFile("netmail/1.msg", std::string(200, '\0'));
    tree_.WriteFile("netmail/2.msg", std::string(200, '\0'));
    tree_.WriteFile("out/readme.txt", "hello\r\n");
    tree_.WriteFile("tmux.conf", "set -g status off\nset -g remain-on-exit on\n");
    // The program's own process id goes to pid.txt.
    const std::string runProgram =
        "cd " + tree_.Host() + "\n"
        "sh -c 'echo $$ > pid.txt; exec env -u FD -u FDOPT -u IM -u IMOPT -u TASK"
        " NETATTACH_DRIVES=\"$0\" \"$1\"' 'C=" + tree_.Host() + "' " NETATTACH_BINARY_DIR
        "/netattach\n"
        "echo $? > done.txt\n";
    tree_.WriteFile("run.sh", "trap : INT\n" + runProgram + "exec sleep 600\n");
    // The same as one job of an interactive shell, which stops and continues
    // it as a whole.
    tree_.WriteFile("job.sh", runProgram);
    started_ = false;
  }

  void TearDown() override {
    if (started_) Tmux("kill-server");
  }

  std::string Tmux(const std::string& args) const {
    return RunCommand("tmux -S " + tree_.Host("tmux.sock") + " " + args + " 2>/dev/null");
  }

  void WriteConfig(const std::string& extraLines) const {
    tree_.WriteFile("NETATTCH.CFG",
                    extraLines + "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT 2:2/1 2:2/3\r\n");
  }

  void Start(int columns, int rows) {
    Tmux("-f " + tree_.Host("tmux.conf") + " new-session -d -s run -x " +
         std::to_string(columns) + " -y " + std::to_string(rows) + " 'sh " + tree_.Host("run.sh") +
         "'");
    started_ = true;
  }

  // Starts an interactive shell with job control in the pane and runs the
  // program there as a foreground job.
  void StartJob(int columns, int rows) {
    Tmux("-f " + tree_.Host("tmux.conf") + " new-session -d -s run -x " +
         std::to_string(columns) + " -y " + std::to_string(rows) + " 'env -u ENV PS1=$ sh -i'");
    started_ = true;
    Tmux("send-keys -t run 'sh " + tree_.Host("job.sh") + "' Enter");
  }

  // Waits (at most a minute; it takes well under a second) for `done` to
  // hold. Returns whether it did.
  template <typename Done>
  static bool WaitFor(Done done) {
    for (int i = 0; i < 1200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The program's exit code once the pane's script has written it.
  int WaitForExitCode() const {
    if (!WaitFor([this] { return tree_.Exists("done.txt"); })) return -1;
    std::string code;
    WaitFor([&] { return !(code = tree_.ReadFile("done.txt")).empty(); });
    return std::atoi(code.c_str());
  }

  TermScreen Capture(int columns, int rows) const {
    return ParseCapture(Tmux("capture-pane -p -e -t run"), rows, columns);
  }

  // The program's process id, once the pane's script has written it; 0 if not.
  pid_t ProgramPid() const {
    std::string pid;
    WaitFor([&] { return !(pid = tree_.ReadFile("pid.txt")).empty() && pid.back() == '\n'; });
    return static_cast<pid_t>(std::atoi(pid.c_str()));
  }

  // Whether the echo of typed keys is on in the pane's terminal.
  bool PaneEchoes() const {
    const std::string tty = Tmux("display-message -p -t run '#{pane_tty}'");
    const std::string modes = RunCommand("stty -a -F " + tty.substr(0, tty.find('\n')));
    return modes.find(" echo ") != std::string::npos;
  }

  // "alternate-screen-on cursor-shown cursor-row", as tmux reports them.
  std::string TerminalState() const {
    return Tmux("display-message -p -t run '#{alternate_on} #{cursor_flag} #{cursor_y}'");
  }

  TempTree tree_;
  bool started_ = false;
};

const std::string kH = "\xC4";  // horizontal frame line
const std::string kV = "\xB3";  // vertical frame line

TEST_F(TerminalTest, FinishedRunLeavesItsScreenInColourAndTheTerminalRestored) {
  WriteConfig("");
  Start(80, 25);
  ASSERT_EQ(WaitForExitCode(), 0);
  EXPECT_EQ(TerminalState(), "0 1 22\n") << "normal screen, cursor shown on row 23";

  const TermScreen screen = Capture(80, 25);
  const std::string programName = support::RevealHiddenText(support::ProgramName);
  const std::string version = support::RevealHiddenText(support::VersionText);
  const std::string label = support::LanguageString(support::kLangItemLabel) + ": ";
  const std::string bottomTitle = support::LanguageString(support::kLangBottomTitle);
  const std::vector<Expect> expects = {
      {"program name", 1, 10, programName + " " + version, 96, 40},
      {"header dashes", 1, 11 + static_cast<int>(programName.size() + version.size()), " -- ", 95,
       40},
      {"top left corner", 6, 11, "\xDA" + kH, 97, 44},
      {"top right corner", 6, 69, kH + "\xBF", 97, 44},
      {"item label", 7, 13, label, 96, 44},
      {"current item", 7, 13 + static_cast<int>(label.size()), "2.MSG", 92, 44},
      {"box side", 7, 70, kV, 97, 44},
      {"messages tee", 8, 11, "\xC3", 97, 44},
      {"newest message", 13, 13, support::LanguageString(support::kLangConfigDone), 96, 44},
      {"scale frame", 16, 11, kV, 97, 44},
      {"scale dashes", 16, 12, "    ---", 37, 44},
      {"scale 10", 16, 19, "10", 96, 44},
      {"scale 100", 16, 63, "100", 96, 44},
      {"full bar", 17, 16, std::string(50, '\xDB'), 91, 41},
      {"bar frame", 17, 70, kV, 97, 44},
      {"percent figure", 19, 35, "100", 92, 44},
      {"bottom title", 19, 38, bottomTitle, 92, 44},
      {"bottom right corner", 19, 70, "\xD9", 97, 44},
      {"final line", 22, 1,
       "\xFE " + programName + " " + support::LanguageString(support::kLangFinal), 91, 40},
  };
  CheckCells(screen, expects);

  // Titles framed by their tees, each title in its colour.
  struct Title {
    int row;
    std::string text;
    int fg;
  };
  for (const Title& t : {Title{6, support::LanguageString(support::kLangTopTitle), 93},
                         Title{8, support::LanguageString(support::kLangMessagesTitle), 93},
                         Title{14, support::LanguageString(support::kLangScaleTitle), 93}}) {
    const std::string rowText = CellText(screen, t.row, 11, 60);
    const std::string framed = platform::Cp437ToUtf8("\xB4 " + t.text + " \xC3");
    EXPECT_NE(rowText.find(framed), std::string::npos) << "row " << t.row << ": " << rowText;
    const int column = 11 + 3 + (54 - static_cast<int>(t.text.size())) / 2;
    CheckCells(screen, {{"title", t.row, column, t.text, t.fg, 44}});
  }
  EXPECT_EQ(CellText(screen, 16, 11, 60),
            platform::Cp437ToUtf8(kV + "    ---10---20---30---40---50---60---70---80---90--100" +
                                  "    " + kV));
}

TEST_F(TerminalTest, CtrlCGivesTheTerminalBackAndKeepsTheScreen) {
  // A scan semaphore of the mailer keeps the run waiting for half a minute.
  WriteConfig("FRONTDOOR\r\nSEMAPHORE C:\\SEMA\r\n");
  tree_.WriteFile("sema/FDSCAN.1", "");
  Start(80, 25);
  const std::string busy = platform::Cp437ToUtf8(support::LanguageString(support::kLangMailerBusy));
  ASSERT_TRUE(
      WaitFor([&] { return Tmux("capture-pane -p -t run").find(busy) != std::string::npos; }));
  EXPECT_EQ(TerminalState().substr(0, 4), "1 0 ")
      << "alternate screen, cursor hidden while running";

  Tmux("send-keys -t run C-c");
  EXPECT_EQ(WaitForExitCode(), 130);
  EXPECT_EQ(TerminalState().substr(0, 4), "0 1 ") << "normal screen, cursor shown";
  const TermScreen screen = Capture(80, 25);
  CheckCells(screen, {{"top corner", 6, 11, "\xDA", 97, 44},
                      {"waiting message", 13, 13, support::LanguageString(support::kLangMailerBusy),
                       96, 44},
                      {"empty bar", 17, 16, std::string(50, '\xB0'), 91, 41}});
}

// Process state letter of `pid` from /proc ('T' stopped), '?' when unknown.
char ProcessState(pid_t pid) {
  const std::string stat = RunCommand("cat /proc/" + std::to_string(pid) + "/stat 2>/dev/null");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

TEST_F(TerminalTest, StoppedRunGivesTheTerminalBackAndRedrawsOnContinue) {
  // A scan semaphore of the mailer keeps the run waiting until it is removed.
  WriteConfig("FRONTDOOR\r\nSEMAPHORE C:\\SEMA\r\n");
  tree_.WriteFile("sema/FDSCAN.1", "");
  StartJob(80, 25);
  const std::string busy = platform::Cp437ToUtf8(support::LanguageString(support::kLangMailerBusy));
  const auto showsBusy = [&] {
    return Tmux("capture-pane -p -t run").find(busy) != std::string::npos;
  };
  ASSERT_TRUE(WaitFor(showsBusy));
  const pid_t pid = ProgramPid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(TerminalState().substr(0, 4), "1 0 ");
  EXPECT_FALSE(PaneEchoes()) << "typed keys are not echoed into the picture";

  Tmux("send-keys -t run C-z");
  ASSERT_TRUE(WaitFor([&] { return ProcessState(pid) == 'T'; })) << "the run did not stop";
  EXPECT_EQ(TerminalState().substr(0, 4), "0 1 ") << "normal screen, cursor shown while stopped";
  EXPECT_TRUE(PaneEchoes()) << "echo on while stopped";
  EXPECT_FALSE(showsBusy()) << "the status screen is put away while stopped";

  // Continued in the background, the run goes on without taking the
  // terminal from the shell; its waiting loop flushes the screen every
  // half second.
  Tmux("send-keys -t run bg Enter");
  ASSERT_TRUE(WaitFor([&] { return ProcessState(pid) != 'T'; })) << "the run did not continue";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(TerminalState().substr(0, 4), "0 1 ") << "the shell keeps the normal screen";
  EXPECT_TRUE(PaneEchoes()) << "the shell keeps its echo";
  EXPECT_FALSE(showsBusy());

  Tmux("send-keys -t run fg Enter");
  // The alternate screen starts blank: the frame and the waiting message are
  // there again only if the whole screen is redrawn.
  ASSERT_TRUE(WaitFor(showsBusy)) << "the status screen is not redrawn";
  EXPECT_EQ(TerminalState().substr(0, 4), "1 0 ") << "full screen again after SIGCONT";
  EXPECT_FALSE(PaneEchoes());
  CheckCells(Capture(80, 25), {{"top corner", 6, 11, "\xDA", 97, 44},
                               {"waiting message", 13, 13,
                                support::LanguageString(support::kLangMailerBusy), 96, 44},
                               {"empty bar", 17, 16, std::string(50, '\xB0'), 91, 41}});

  // The run goes on and ends normally once the mailer is done.
  std::remove(tree_.Host("sema/FDSCAN.1").c_str());
  EXPECT_EQ(WaitForExitCode(), 0);
  EXPECT_EQ(TerminalState().substr(0, 4), "0 1 ");
  EXPECT_TRUE(PaneEchoes());
  EXPECT_TRUE(tree_.Exists("netmail/3.msg")) << "the run wrote its message";
}

TEST_F(TerminalTest, SmallerTerminalIsClippedNotWrapped) {
  WriteConfig("");
  Start(60, 20);
  ASSERT_EQ(WaitForExitCode(), 0);
  // The last screen is printed on the normal screen, each row cut to the
  // terminal's 60 columns; its top rows have scrolled away.
  const TermScreen screen = Capture(60, 20);
  const std::string topLine = platform::Cp437ToUtf8(std::string(10, ' ') + "\xDA" + kH);
  int top = 0;
  for (int row = 1; row <= 20 && top == 0; ++row) {
    if (CellText(screen, row, 1, 12) == topLine) top = row;
  }
  ASSERT_NE(top, 0) << "no top frame line";
  EXPECT_EQ(CellText(screen, top, 60, 1), platform::Cp437ToUtf8(kH)) << "cut at column 60";
  EXPECT_EQ(CellText(screen, top + 1, 1, 11), platform::Cp437ToUtf8(std::string(10, ' ') + kV))
      << "the cut part does not wrap onto the next row";
  const std::string finalLine = "\xFE " + support::RevealHiddenText(support::ProgramName) + " " +
                                support::LanguageString(support::kLangFinal);
  EXPECT_EQ(CellText(screen, top + 16, 1, static_cast<int>(finalLine.size())),
            platform::Cp437ToUtf8(finalLine));
}

}  // namespace
