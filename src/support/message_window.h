// The screen services every subsystem reports through: the current-item
// field, the message window of the last four messages, the progress bar, the
// alarm and the cursor shape, at the places of screen_layout.h. The layout
// around them is drawn by DrawStatusScreen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// What the drawn layout leaves for the services to use.
struct StatusScreenState {
  int currentItemColumn = 0;  // column of the current-item field on row 7; 0 before drawing
};
extern StatusScreenState statusScreen;

// The current-item field's column for the label `label` (after it and ": ").
int ItemColumnFor(const std::string& label);

// Column of the current-item field on row 7 (after language string 35 and
// ": "): the one DrawStatusScreen used, or before it, the one it would use.
int CurrentItemColumn();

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

}  // namespace support
