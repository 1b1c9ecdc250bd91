// The text-screen model and its terminal view. The model is what the program
// writes; the terminal view compares it with what the terminal last showed
// and sends only the changed cells. Everything the exit path needs (the
// restore sequence, the glyph table, the output buffer) is prepared in
// InitScreen, so RestoreTerminal can run inside a signal handler.
#include "platform/screen.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/dos_names.h"
#include "platform/host_call.h"

namespace platform {

namespace {

enum class OutputMode : uint8_t {
  kUnset,     // InitScreen not called (tests): nothing is written
  kPlain,     // not a terminal: PlainLine lines only
  kTerminal,  // the model is shown full-screen
};

constexpr uint64_t kFrameIntervalNs = 30'000'000;  // at most one frame per 30 ms
constexpr uint8_t kCursorOffBit = 0x20;  // in the cursor's start line

ScreenModel model;
std::vector<ToneEvent> speakerLog;
std::string plainLine;  // PlainLine's output line, kept for its room

// The terminal side. Fields read by RestoreTerminal are only written before
// the terminal is taken or are plain integers, so a signal arriving during a
// frame sees at worst a half-updated model.
struct TerminalView {
  OutputMode mode = OutputMode::kUnset;
  ScreenCell shown[kScreenRows][kScreenColumns];  // what the terminal shows
  bool shownValid = false;   // false: the next frame redraws every cell
  int shownSgr = -1;         // attribute of the terminal's current SGR state, -1 unknown
  bool cursorShown = false;  // host cursor visible
  int rows = kScreenRows;    // terminal size, from the last frame
  int columns = kScreenColumns;
  uint64_t lastFrameNs = 0;  // monotonic time of the last frame
  bool termiosSaved = false;
  struct termios savedTermios;  // the terminal's modes before InitScreen
  struct termios quietTermios;  // the modes while the program shows the screen
};

TerminalView view;
volatile sig_atomic_t terminalTaken = 0;  // 1 from InitScreen until RestoreTerminal
volatile sig_atomic_t terminalSuspended = 0;  // 1 while SuspendTerminal has given it back
volatile sig_atomic_t flushing = 0;         // 1 while FlushScreen writes a frame
volatile sig_atomic_t redrawRequested = 0;  // the terminal was cleared: draw every cell

constexpr char kTakeSequence[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// UTF-8 form of every code page 437 byte as shown on screen: the control
// bytes show their glyphs, as on the PC's text screen.
char glyphBytes[256][4];
uint8_t glyphLength[256];

const char* const kControlGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

void SetGlyph(int c, std::string_view utf8) {
  if (utf8.empty() || utf8.size() > 4) utf8 = "?";
  std::memcpy(glyphBytes[c], utf8.data(), utf8.size());
  glyphLength[c] = static_cast<uint8_t>(utf8.size());
}

void BuildGlyphTable() {
  for (int c = 0; c < 256; ++c) {
    if (c < 32) {
      SetGlyph(c, kControlGlyphs[c]);
    } else if (c == 127) {
      SetGlyph(c, "⌂");
    } else if (c < 127) {
      const char ascii = static_cast<char>(c);
      SetGlyph(c, std::string_view(&ascii, 1));
    } else {
      SetGlyph(c, Cp437CharUtf8(static_cast<uint8_t>(c)));
    }
  }
}

void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = RetryInterrupted([&] { return write(STDOUT_FILENO, data, size); });
    if (written < 0) return;
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// A fixed output buffer that drains itself with write(2); no allocation, so
// the exit path may use its own one inside a signal handler.
struct Emitter {
  char data[8192];
  size_t used = 0;

  void Drain() {
    WriteAll(data, used);
    used = 0;
  }
  void Put(const char* text, size_t size) {
    if (used + size > sizeof data) Drain();
    std::memcpy(data + used, text, size);
    used += size;
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void PutNumber(unsigned n) {
    char digits[10];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0 && count < 10);
    while (count > 0) Put(&digits[--count], 1);
  }
  void PutGlyph(uint8_t c) { Put(glyphBytes[c], glyphLength[c]); }
  void PutCursorTo(int row, int column) {
    Put("\x1b[");
    PutNumber(static_cast<unsigned>(row));
    Put(";");
    PutNumber(static_cast<unsigned>(column));
    Put("H");
  }
  // The SGR state of a PC attribute. PC colour numbers put blue in bit 0 and
  // red in bit 2, ANSI the other way round; bright foregrounds are 90..97.
  void PutAttribute(uint8_t attr) {
    const auto ansi = [](unsigned pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
    const unsigned fg = attr & 0x0F;
    const unsigned bg = (attr >> 4) & 0x07;
    Put("\x1b[0;");
    if (attr & 0x80) Put("5;");
    PutNumber((fg & 8 ? 90 : 30) + ansi(fg & 7));
    Put(";");
    PutNumber(40 + ansi(bg));
    Put("m");
  }
};

Emitter frameOut;
Emitter exitOut;

uint64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// tcsetattr from a background process group would stop the process with
// SIGTTOU; blocked, the call simply goes through.
void SetTermios(const struct termios& modes) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  RetryInterrupted([&] { return tcsetattr(STDOUT_FILENO, TCSANOW, &modes); });
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void AtExitRestore() { RestoreTerminal(); }

// Every model write: a frame when the last one is old enough.
void NoteModelWrite() {
  if (!terminalTaken) return;
  if (MonotonicNs() - view.lastFrameNs >= kFrameIntervalNs) FlushScreen();
}

bool CursorVisible() { return (model.cursorStart & kCursorOffBit) == 0; }

void PutCell(int row, int column, uint8_t ch) {
  model.cells[row - 1][column - 1] = ScreenCell{ch, model.textAttr};
}

// Scrolls without noting a model write (callers note it once).
void ScrollUp(int left, int top, int right, int bottom) {
  const int width = right - left + 1;
  for (int row = top; row < bottom; ++row) {
    const ScreenCell* below = model.cells[row] + (left - 1);
    std::copy(below, below + width, model.cells[row - 1] + (left - 1));
  }
  ScreenCell* last = model.cells[bottom - 1] + (left - 1);
  std::fill(last, last + width, ScreenCell{' ', model.textAttr});
}

// The cursor to the start of the next line of the window, scrolling it at
// its bottom.
void NewLine() {
  model.cursorColumn = model.windowLeft;
  if (model.cursorRow >= model.windowBottom) {
    model.cursorRow = model.windowBottom;
    ScrollUp(model.windowLeft, model.windowTop, model.windowRight, model.windowBottom);
  } else {
    ++model.cursorRow;
  }
}

void WriteAtCursor(std::string_view text) {
  for (const char byte : text) {
    const auto c = static_cast<uint8_t>(byte);
    switch (c) {
      case '\r':
        model.cursorColumn = model.windowLeft;
        continue;
      case '\n':
        NewLine();
        continue;
      case '\b':
        if (model.cursorColumn > model.windowLeft) --model.cursorColumn;
        continue;
      case '\a':
        continue;
      default:
        break;
    }
    PutCell(model.cursorRow, model.cursorColumn, c);
    if (++model.cursorColumn > model.windowRight) NewLine();
  }
}

bool IsBlankCell(const ScreenCell& cell) {
  return (cell.ch == ' ' || cell.ch == 0) && (cell.attr & 0xF0) == 0;
}

// The model as plain lines on the normal screen after the terminal is given
// back: rows down to the last used one or the cursor's, trailing blanks on
// black left out, clipped to the terminal's width.
void PrintFinalScreen() {
  int lastRow = model.cursorColumn > 1 ? model.cursorRow : model.cursorRow - 1;
  for (int row = kScreenRows; row > lastRow; --row) {
    bool used = false;
    for (const ScreenCell& cell : model.cells[row - 1]) used = used || !IsBlankCell(cell);
    if (used) {
      lastRow = row;
      break;
    }
  }
  if (lastRow > kScreenRows) lastRow = kScreenRows;
  const int width = view.columns < kScreenColumns ? view.columns : kScreenColumns;
  for (int row = 1; row <= lastRow; ++row) {
    const ScreenCell* cells = model.cells[row - 1];
    int end = width;
    while (end > 0 && IsBlankCell(cells[end - 1])) --end;
    int sgr = -1;
    for (int column = 0; column < end; ++column) {
      if (cells[column].attr != sgr) {
        sgr = cells[column].attr;
        exitOut.PutAttribute(cells[column].attr);
      }
      exitOut.PutGlyph(cells[column].ch);
    }
    exitOut.Put("\x1b[0m\r\n");
  }
  exitOut.Drain();
}

}  // namespace

ScreenModel& Screen() { return model; }

void InitScreen() {
  if (view.mode != OutputMode::kUnset) return;
  signal(SIGPIPE, SIG_IGN);
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  if (!isatty(STDOUT_FILENO) || dumb) {
    view.mode = OutputMode::kPlain;
    return;
  }
  view.mode = OutputMode::kTerminal;
  BuildGlyphTable();
  // Typed keys would otherwise be echoed into the picture.
  if (tcgetpgrp(STDOUT_FILENO) == getpgrp() && tcgetattr(STDOUT_FILENO, &view.savedTermios) == 0) {
    view.termiosSaved = true;
    view.quietTermios = view.savedTermios;
    view.quietTermios.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    SetTermios(view.quietTermios);
  }
  WriteAll(kTakeSequence, sizeof kTakeSequence - 1);
  view.shownValid = false;
  view.shownSgr = -1;
  view.cursorShown = false;
  terminalTaken = 1;
  std::atexit(AtExitRestore);
  FlushScreen();
}

void RestoreTerminal() {
  if (!terminalTaken && !terminalSuspended) return;
  // Given back already, the modes may be the shell's own by now.
  const bool modesOurs = terminalTaken;
  terminalTaken = 0;
  terminalSuspended = 0;
  const int savedErrno = errno;
  if (view.termiosSaved && modesOurs) SetTermios(view.savedTermios);
  WriteAll(kRestoreSequence, sizeof kRestoreSequence - 1);
  PrintFinalScreen();
  errno = savedErrno;
}

void SuspendTerminal() {
  if (!terminalTaken) return;
  terminalTaken = 0;
  terminalSuspended = 1;
  const int savedErrno = errno;
  if (view.termiosSaved) SetTermios(view.savedTermios);
  WriteAll(kRestoreSequence, sizeof kRestoreSequence - 1);
  errno = savedErrno;
}

void ResumeTerminal() {
  if (!terminalTaken && !terminalSuspended) return;
  // Continued in the background (bg), the run leaves the terminal to the
  // shell until it is brought to the foreground, which continues it again.
  const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  if (foreground != -1 && foreground != getpgrp()) {
    if (terminalTaken) SuspendTerminal();
    return;
  }
  const int savedErrno = errno;
  if (view.termiosSaved) SetTermios(view.quietTermios);
  WriteAll(kTakeSequence, sizeof kTakeSequence - 1);
  terminalSuspended = 0;
  terminalTaken = 1;
  redrawRequested = 1;
  // A frame under way finishes with the whole screen itself; otherwise the
  // frame is drawn here, between two writes of the program.
  if (!flushing) FlushScreen();
  errno = savedErrno;
}

namespace {

// One frame: the cells that changed since the last one (every cell after a
// redraw request) and the cursor.
void DrawFrame() {
  if (redrawRequested) {
    redrawRequested = 0;
    view.shownValid = false;
    view.cursorShown = false;  // the take sequence hid it
  }
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    if (size.ws_row != view.rows || size.ws_col != view.columns) {
      view.rows = size.ws_row;
      view.columns = size.ws_col;
      view.shownValid = false;
    }
  }
  if (!view.shownValid) {
    frameOut.Put("\x1b[0m\x1b[2J");
    view.shownSgr = -1;
  }
  // A smaller terminal shows the top left part of the screen.
  const int rows = view.rows < kScreenRows ? view.rows : kScreenRows;
  const int columns = view.columns < kScreenColumns ? view.columns : kScreenColumns;
  int atRow = 0, atColumn = 0;  // where the host cursor is, 0: not known
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const ScreenCell cell = model.cells[row - 1][column - 1];
      ScreenCell& shown = view.shown[row - 1][column - 1];
      if (view.shownValid && cell.ch == shown.ch && cell.attr == shown.attr) continue;
      if (atRow != row || atColumn != column) frameOut.PutCursorTo(row, column);
      if (cell.attr != view.shownSgr) {
        frameOut.PutAttribute(cell.attr);
        view.shownSgr = cell.attr;
      }
      frameOut.PutGlyph(cell.ch);
      shown = cell;
      atRow = row;
      // After the last column the terminal waits to wrap; place it anew.
      atColumn = column < view.columns ? column + 1 : 0;
    }
  }
  view.shownValid = true;
  const bool showCursor = CursorVisible() && model.cursorRow <= view.rows &&
                          model.cursorColumn <= view.columns;
  if (showCursor) {
    frameOut.PutCursorTo(model.cursorRow, model.cursorColumn);
    if (!view.cursorShown) frameOut.Put("\x1b[?25h");
  } else if (view.cursorShown) {
    frameOut.Put("\x1b[?25l");
  }
  view.cursorShown = showCursor;
  frameOut.Drain();
  view.lastFrameNs = MonotonicNs();
}

}  // namespace

void FlushScreen() {
  if (!terminalTaken) return;
  flushing = 1;
  do {
    DrawFrame();
  } while (redrawRequested);
  flushing = 0;
  // A request that came after the last check but before the frame ended.
  if (redrawRequested) FlushScreen();
}

void ClrScr() {
  for (int row = model.windowTop; row <= model.windowBottom; ++row) {
    for (int column = model.windowLeft; column <= model.windowRight; ++column) {
      PutCell(row, column, ' ');
    }
  }
  model.cursorRow = model.windowTop;
  model.cursorColumn = model.windowLeft;
  NoteModelWrite();
}

void TextColor(uint8_t colour) {
  model.textAttr = static_cast<uint8_t>((model.textAttr & 0x70) | (colour & 0x0F));
  if (colour > 0x0F) model.textAttr |= 0x80;
}

void TextBackground(uint8_t colour) {
  model.textAttr = static_cast<uint8_t>((model.textAttr & 0x8F) | ((colour & 0x07) << 4));
}

void TextAttr(uint8_t attr) { model.textAttr = attr; }

void GotoXY(int column, int row) {
  const int screenColumn = model.windowLeft + column - 1;
  const int screenRow = model.windowTop + row - 1;
  if (column < 1 || row < 1 || screenColumn > model.windowRight || screenRow > model.windowBottom) {
    return;
  }
  model.cursorColumn = screenColumn;
  model.cursorRow = screenRow;
}

void Write(std::string_view text) {
  WriteAtCursor(text);
  NoteModelWrite();
}

void WriteLn(std::string_view text) {
  WriteAtCursor(text);
  NewLine();
  NoteModelWrite();
}

void DirectWrite(int row, int column, std::string_view text, uint8_t attr) {
  // The text runs on from the end of one row to the start of the next; the
  // part before the first cell and after the last one is dropped.
  int64_t index = (static_cast<int64_t>(row) - 1) * kScreenColumns + (column - 1);
  if (index < 0) {
    const size_t before = static_cast<size_t>(-index);
    text.remove_prefix(before < text.size() ? before : text.size());
    index = 0;
  }
  constexpr int64_t kCells = kScreenRows * kScreenColumns;
  while (!text.empty() && index < kCells) {
    const int64_t onRow = index % kScreenColumns;
    const size_t room = static_cast<size_t>(kScreenColumns - onRow);
    const size_t count = text.size() < room ? text.size() : room;
    ScreenCell* cells = model.cells[index / kScreenColumns] + onRow;
    for (size_t i = 0; i < count; ++i) cells[i] = ScreenCell{static_cast<uint8_t>(text[i]), attr};
    text.remove_prefix(count);
    index += static_cast<int64_t>(count);
  }
  NoteModelWrite();
}

void ScrollWindowUp(int left, int top, int right, int bottom) {
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (right > kScreenColumns) right = kScreenColumns;
  if (bottom > kScreenRows) bottom = kScreenRows;
  if (left > right || top > bottom) return;
  ScrollUp(left, top, right, bottom);
  NoteModelWrite();
}

void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom) {
    return;
  }
  model.windowLeft = left;
  model.windowTop = top;
  model.windowRight = right;
  model.windowBottom = bottom;
  if (model.cursorColumn < left || model.cursorColumn > right || model.cursorRow < top ||
      model.cursorRow > bottom) {
    model.cursorColumn = left;
    model.cursorRow = top;
  }
}

void FullWindow() { Window(1, 1, kScreenColumns, kScreenRows); }

void Sound(unsigned hz) {
  speakerLog.push_back(ToneEvent{hz, DelayedMilliseconds()});
  if (!terminalTaken) return;
  FlushScreen();
  WriteAll("\a", 1);
}

void NoSound() { speakerLog.push_back(ToneEvent{0, DelayedMilliseconds()}); }

const std::vector<ToneEvent>& SpeakerLog() { return speakerLog; }

void PlainLine(std::string_view text) {
  if (view.mode != OutputMode::kPlain) return;
  // Built in the room the last line left.
  std::string& line = plainLine;
  line.clear();
  AppendCp437AsUtf8(&line, text);
  line += '\n';
  WriteAll(line.data(), line.size());
}

bool OutputIsTerminal() { return view.mode == OutputMode::kTerminal; }

void ResetScreen() {
  model = ScreenModel{};
  speakerLog.clear();
  NoteModelWrite();
}

std::string ScreenRowText(int row) {
  std::string text(kScreenColumns, ' ');
  if (row < 1 || row > kScreenRows) return text;
  for (int column = 0; column < kScreenColumns; ++column) {
    text[column] = static_cast<char>(model.cells[row - 1][column].ch);
  }
  return text;
}

void ConsoleLine(std::string_view text) {
  WriteLn(text);
  PlainLine(text);
}

}  // namespace platform
