// The text screen: an 80 x 25 model of colour text-mode memory (a code page
// 437 byte and an attribute byte a cell), the cursor, the current colours
// and the active window, written by cursor writes and direct writes exactly
// as a DOS screen library does. Tests read the model.
//
// When standard output is a terminal the model is shown full-screen with ANSI
// colours and UTF-8, batched into frames (flushed at most every few tens of
// milliseconds and on every delay, tone and exit). Otherwise only the lines
// given to PlainLine are written, as plain UTF-8 text lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct ScreenCell {
  uint8_t ch = ' ';    // code page 437 byte
  uint8_t attr = 0x07; // low nibble foreground, bits 4..6 background, bit 7 blink
};

// The model. Rows and columns are 1-based in every call below.
struct ScreenModel {
  ScreenCell cells[kScreenRows][kScreenColumns];
  int cursorRow = 1, cursorColumn = 1;
  uint8_t textAttr = 0x07;                 // current colours for cursor writes
  uint8_t cursorStart = 6, cursorEnd = 7;  // cursor shape; start bit 5 hides it
  int windowLeft = 1, windowTop = 1, windowRight = kScreenColumns, windowBottom = kScreenRows;
};

ScreenModel& Screen();

// Decides, once at start, whether standard output is a terminal (and TERM is
// not "dumb") and, if so, takes the terminal: alternate screen, hidden host
// cursor, no echo of typed keys; RestoreTerminal is registered with atexit.
// Output to a closed pipe no longer ends the process (SIGPIPE is ignored).
// Tests that never call it get the plain mode with nothing written.
void InitScreen();

// Gives the terminal back (echo, colours reset, cursor shown, normal screen)
// and then prints the model's rows down to the last used one, or to the
// cursor, as coloured lines, so the run's last screen stays readable after
// the program has ended. Does something only the first time after InitScreen
// took the terminal, given back by SuspendTerminal meanwhile or not;
// async-signal-safe (write and tcsetattr only), so the fatal stop and the
// signal handlers may call it.
void RestoreTerminal();

// Gives the terminal back while the process is stopped (SIGTSTP): the
// terminal's own modes, colours reset, cursor shown, normal screen; the model
// is not printed. Does something only while the terminal is taken;
// async-signal-safe.
void SuspendTerminal();

// Takes the terminal again after SuspendTerminal, or after the process was
// stopped and continued from outside (SIGCONT), and redraws the whole screen
// from the model. In a background process group it gives the terminal back
// instead (SuspendTerminal) and waits for the next call. Does nothing once
// RestoreTerminal has run, or in plain mode; async-signal-safe.
void ResumeTerminal();

// Writes out what changed in the model since the last flush, and the cursor
// (terminal mode only). Model writes call it themselves at most every 30 ms.
void FlushScreen();

// Clears the active window with the current background and puts the cursor
// at its top left.
void ClrScr();

// The attribute of `foreground` (0..15) on `background` (0..7): low nibble
// foreground, bits 4..6 background.
constexpr uint8_t Attr(uint8_t foreground, uint8_t background) {
  return static_cast<uint8_t>(background << 4 | foreground);
}

void TextColor(uint8_t colour);       // foreground 0..15 (16 and up: blink)
void TextBackground(uint8_t colour);  // background 0..7
void TextAttr(uint8_t attr);          // both at once

// Moves the cursor within the active window (column, row; 1-based).
void GotoXY(int column, int row);

// Cursor write: `text` at the cursor in the current colours; the cursor
// advances, wrapping at the window's right edge and scrolling at its bottom.
void Write(std::string_view text);

// Cursor write followed by a line end (cursor to column 1 of the next row).
void WriteLn(std::string_view text = {});

// Direct write: `text` into screen memory at `row`, `column` with `attr`; the
// cursor does not move, nothing is clipped, text past column 80 continues at
// column 1 of the next row (and stops after the last cell).
void DirectWrite(int row, int column, std::string_view text, uint8_t attr);

// Scrolls the rectangle up by one line, filling the bottom line with blanks
// in the current colours.
void ScrollWindowUp(int left, int top, int right, int bottom);

// Sets the active window for cursor writes; FullWindow resets it to the
// whole screen.
void Window(int left, int top, int right, int bottom);
void FullWindow();

// Speaker tone on at `hz` and off; a terminal bell on each tone when
// standard output is a terminal.
void Sound(unsigned hz);
void NoSound();

// One speaker change: a tone of `hz` started, or (hz 0) the tone stopped, at
// DelayedMilliseconds `atMs`.
struct ToneEvent {
  unsigned hz;
  uint64_t atMs;
};

// The speaker changes since the last ResetScreen, oldest first (for tests).
const std::vector<ToneEvent>& SpeakerLog();

// Writes `text` (code page 437) as one plain UTF-8 line on standard output
// when standard output is not a terminal; nothing otherwise.
void PlainLine(std::string_view text);

// WriteLn of `text`, also given to PlainLine: a console line that must be
// seen whether or not standard output is a terminal (error and closing lines).
void ConsoleLine(std::string_view text);

// Clears the model to blanks in attribute 07h with the cursor home, the
// default shape and the full window, and empties the speaker log (for tests).
void ResetScreen();

// The characters of row `row` as one code page 437 text of 80 bytes.
std::string ScreenRowText(int row);

}  // namespace platform
