// The status screen: a two-line header and a framed box with the current-item
// line, the message window of the last four messages, the percent scale and
// the progress bar. The services that write into it (message window, bar,
// fixed places, alarm, cursor) are in message_window.h and its places in screen_layout.h.
#pragma once

#include <cstdint>
#include <string_view>

namespace support {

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

}  // namespace support
