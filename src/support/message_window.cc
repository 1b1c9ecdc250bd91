// The message window, progress bar, alarm and cursor shape, drawn on the
// platform's screen model.
#include "support/message_window.h"

#include <cmath>

#include "platform/delay.h"
#include "platform/interrupts.h"
#include "platform/screen.h"
#include "support/language.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"

namespace support {

StatusScreenState statusScreen;

namespace {

// Code page 437 bar characters.
constexpr char kLightShade = '\xB0';   // 176, empty bar cell
constexpr char kFullBlock = '\xDB';    // 219, filled bar cell

// The alarm: two rounds of a 200 ms pause and nine tones at 875 Hz.
constexpr unsigned kAlarmHz = 875;
constexpr int kAlarmRounds = 2;
constexpr unsigned kAlarmRoundPauseMs = 200;
struct AlarmTone {
  unsigned onMs;
  unsigned offMs;  // 0: the next round's pause follows
};
constexpr AlarmTone kAlarmTones[] = {
    {75, 75},   {75, 75},   {75, 175},   // three short
    {175, 175}, {175, 175}, {175, 175},  // three long
    {75, 75},   {75, 75},   {75, 0},     // three short
};

// Cursor shapes (start line, end line) for int 10h AH=01h.
constexpr uint8_t kHiddenCursorStart = 0x20;  // bit 5: cursor off
constexpr uint8_t kHiddenCursorEnd = 0;
constexpr uint8_t kNormalCursorStart = 6;
constexpr uint8_t kNormalCursorEnd = 7;

struct ProgressBarState {
  uint8_t column = 0;
  uint8_t row = 0;
  double width = 0;        // cells
  uint8_t attr = 0;
  uint8_t lastDrawn = 0;   // filled cells last drawn
};

ProgressBarState progressBar;

void SetCursorShape(uint8_t start, uint8_t end) {
  platform::Registers regs;
  regs.setAh(0x01);
  regs.cx = static_cast<uint16_t>((start << 8) | end);
  platform::Intr(0x10, regs);
}

}  // namespace

int ItemColumnFor(const std::string& label) {
  return kLabelColumn + static_cast<int>(label.size()) + 2;
}

int CurrentItemColumn() {
  if (statusScreen.currentItemColumn != 0) return statusScreen.currentItemColumn;
  return ItemColumnFor(LanguageString(kLangItemLabel));
}

void ShowMessage(std::string_view text) {
  platform::ScrollWindowUp(kMessageLeft, kMessageTop, kMessageRight, kMessageBottom);
  platform::DirectWrite(kMessageBottom, kMessageLeft, text, kMessageAttr);
  platform::FullWindow();
  platform::PlainLine(text);
}

void InitProgressBar(uint8_t column, uint8_t row, uint8_t width, uint8_t attr) {
  progressBar.column = column;
  progressBar.row = row;
  progressBar.width = width;
  progressBar.attr = attr;
  progressBar.lastDrawn = 0;
  platform::DirectWrite(row, column, std::string(width, kLightShade), attr);
}

void UpdateProgressBar(int32_t done, int32_t total) {
  if (done > total) done = total;
  double filled = 0;
  // Multiplying before dividing keeps exact halves exact (29 of 100 is 14.5
  // cells, which the quotient 0.29 would make 14.4999...).
  if (total >= 1) filled = std::round(static_cast<double>(done) * progressBar.width / total);
  // Callers report a rising done from 0; anything below stays an empty bar.
  if (filled < 0) filled = 0;
  const auto n = static_cast<uint8_t>(filled);
  if (n == progressBar.lastDrawn) return;
  const auto empty = static_cast<size_t>(std::trunc(progressBar.width - n));
  platform::DirectWrite(progressBar.row, progressBar.column,
                        std::string(n, kFullBlock) + std::string(empty, kLightShade),
                        progressBar.attr);
  progressBar.lastDrawn = n;
}

void SoundAlarm() {
  for (int round = 0; round < kAlarmRounds; ++round) {
    platform::Delay(kAlarmRoundPauseMs);
    for (const AlarmTone& tone : kAlarmTones) {
      platform::Sound(kAlarmHz);
      platform::Delay(tone.onMs);
      platform::NoSound();
      if (tone.offMs != 0) platform::Delay(tone.offMs);
    }
  }
}

void HideCursor() { SetCursorShape(kHiddenCursorStart, kHiddenCursorEnd); }

void ShowNormalCursor() { SetCursorShape(kNormalCursorStart, kNormalCursorEnd); }

}  // namespace support
