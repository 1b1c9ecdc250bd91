// The status screen's colours and every fixed place of the screen, in one
// table: the layout (DrawStatusScreen), the services that write into it
// (message_window.h) and the closing lines all read their places here, so
// that a place moved is one edit and no two pieces can disagree.
#pragma once

#include <cstdint>

#include "platform/screen.h"

namespace support {

// The text screen's colours.
constexpr uint8_t kBlack = 0;
constexpr uint8_t kBlue = 1;
constexpr uint8_t kRed = 4;
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kLightGreen = 10;
constexpr uint8_t kLightCyan = 11;
constexpr uint8_t kLightRed = 12;
constexpr uint8_t kLightMagenta = 13;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;

// The box and its texts.
constexpr uint8_t kFrameAttr = platform::Attr(kWhite, kBlue);
constexpr uint8_t kTitleAttr = platform::Attr(kYellow, kBlue);
constexpr uint8_t kLabelAttr = platform::Attr(kLightCyan, kBlue);
constexpr uint8_t kScaleLineAttr = platform::Attr(kLightGrey, kBlue);
constexpr uint8_t kBarAttr = platform::Attr(kLightRed, kRed);
constexpr uint8_t kFieldAttr = platform::Attr(kLightGreen, kBlue);  // current item, percent figure
constexpr uint8_t kMessageAttr = platform::Attr(kLightCyan, kBlue);
// Outside the box.
constexpr uint8_t kFinalLineAttr = platform::Attr(kLightRed, kBlack);
constexpr uint8_t kConfigMissingAttr = platform::Attr(kYellow, kBlack);
constexpr uint8_t kIndexMessageAttr = platform::Attr(kYellow, kBlack);

// The box: columns 11 to 70, rows 6 to 19.
constexpr int kBoxLeft = 11;
constexpr int kBoxWidth = 60;
constexpr int kTopFrameRow = 6;
constexpr int kCurrentItemRow = 7;
constexpr int kLabelColumn = 13;  // the current-item label on row 7
constexpr int kMessagesFrameRow = 8;
constexpr int kScaleFrameRow = 14;
constexpr int kScaleRow = 16;
constexpr int kBottomFrameRow = 19;

// The message window, rows 10 to 13 (the newest line at the bottom).
constexpr int kMessageLeft = 13;
constexpr int kMessageRight = 65;
constexpr int kMessageTop = 10;
constexpr int kMessageBottom = 13;

// The progress bar and its percent figure.
constexpr uint8_t kBarColumn = 16;
constexpr uint8_t kBarRow = 17;
constexpr uint8_t kBarWidth = 50;
constexpr int kPercentRow = 19;
constexpr int kPercentColumn = 35;

// Below the box: the closing lines and where the cursor is left.
constexpr int kClosingRow = 20;
constexpr int kFinalRow = 22;
constexpr int kCursorRowAtEnd = 23;

}  // namespace support
