// The status screen: a two-line header and a framed box with the current-item
// line, the message window of the last four messages, the percent scale and
// the progress bar; the alarm; the cursor shape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Fixed places other parts write to.
constexpr int kCurrentItemRow = 7;
constexpr int kPercentRow = 19;
constexpr int kPercentColumn = 35;
constexpr uint8_t kFieldAttr = 0x1A;  // current item and percent figure

// Column of the current-item field on row 7 (after language string 35 and
// ": "): the one DrawStatusScreen used, or before it, the one it would use.
int CurrentItemColumn();

// The box is 60 columns wide, so a frame title has at most 54 characters.
constexpr size_t kFrameTitleMax = 54;

// Cursor-writes one titled frame line at column 11 of `row` and ends the
// line: `left`, a run of 196, 180, " title " in `titleAttr`, 195, a run of
// 196 and `right`, 60 characters in all; the frame characters in 1Fh. The
// title is cut to kFrameTitleMax; an odd spare character goes to the right
// run.
void WriteTitledFrameLine(int row, uint8_t left, uint8_t right, std::string_view title,
                          uint8_t titleAttr);

// Draws the whole layout on the cleared screen, places the bar (16, 17, 50,
// 4Ch) and writes the percent figure "0"; leaves white on blue current.
void DrawStatusScreen();

// Adds `text` as the newest line (row 13) of the message window; also a
// plain output line when standard output is not a terminal.
void ShowMessage(std::string_view text);

// Places the bar and draws it empty.
void InitProgressBar(uint8_t column, uint8_t row, uint8_t width, uint8_t attr);

// Redraws the whole bar for `done` of `total` when its filled count changes:
// Round(done x width / total) cells, halves away from zero; done above total
// counts as total; a total below 1 or a negative done gives an empty bar.
void UpdateProgressBar(int32_t done, int32_t total);

// Two rounds of the alarm pattern at 875 Hz (4350 ms of platform::Delay).
void SoundAlarm();

// The cursor shape through int 10h AH=01h: hidden (start line 20h, end 0)
// and the normal underline (start 6, end 7).
void HideCursor();
void ShowNormalCursor();
