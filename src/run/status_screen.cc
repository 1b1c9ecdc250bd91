// The status screen's layout, message window, progress bar, alarm and cursor
// shape, drawn on the platform's screen model.
#include "run/status_screen.h"

#include <cmath>

#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/screen.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/string_numbers.h"

namespace {


// Code page 437 frame and bar characters.
constexpr char kTopLeft = '\xDA';      // 218
constexpr char kTopRight = '\xBF';     // 191
constexpr char kBottomLeft = '\xC0';   // 192
constexpr char kBottomRight = '\xD9';  // 217
constexpr char kTeeRight = '\xC3';     // 195, opens a run to the right
constexpr char kTeeLeft = '\xB4';      // 180, ends a run from the left
constexpr char kHorizontal = '\xC4';   // 196
constexpr char kVertical = '\xB3';     // 179
constexpr char kLightShade = '\xB0';   // 176, empty bar cell
constexpr char kFullBlock = '\xDB';    // 219, filled bar cell

// Attributes: low nibble foreground, bits 4..6 background.
constexpr uint8_t kLightCyan = 0x0B;
constexpr uint8_t kLightMagenta = 0x0D;
constexpr uint8_t kWhite = 0x0F;
constexpr uint8_t kLightGreen = 0x0A;
constexpr uint8_t kFrameAttr = 0x1F;     // white on blue
constexpr uint8_t kTitleAttr = 0x1E;     // yellow on blue
constexpr uint8_t kLabelAttr = 0x1B;     // light cyan on blue
constexpr uint8_t kScaleLineAttr = 0x17; // light grey on blue
constexpr uint8_t kMessageAttr = 0x1B;   // light cyan on blue
constexpr uint8_t kBarAttr = 0x4C;       // light red on red

// The box: columns 11 to 70, rows 6 to 19.
constexpr int kBoxLeft = 11;
constexpr int kBoxWidth = 60;
constexpr int kLabelColumn = 13;

// The message window.
constexpr int kMessageLeft = 13;
constexpr int kMessageRight = 65;
constexpr int kMessageTop = 10;
constexpr int kMessageBottom = 13;

// The bar.
constexpr uint8_t kBarColumn = 16;
constexpr uint8_t kBarRow = 17;
constexpr uint8_t kBarWidth = 50;

// The scale line of row 16 between its two frame characters: the figures
// end above the last bar cell of their tenth.
struct ScalePiece {
  const char* text;
  uint8_t attr;
};
constexpr ScalePiece kScalePieces[] = {
    {"    ---", kScaleLineAttr}, {"10", kLabelAttr}, {"---", kScaleLineAttr},
    {"20", kLabelAttr},          {"---", kScaleLineAttr}, {"30", kLabelAttr},
    {"---", kScaleLineAttr},     {"40", kLabelAttr},  {"---", kScaleLineAttr},
    {"50", kLabelAttr},          {"---", kScaleLineAttr}, {"60", kLabelAttr},
    {"---", kScaleLineAttr},     {"70", kLabelAttr},  {"---", kScaleLineAttr},
    {"80", kLabelAttr},          {"---", kScaleLineAttr}, {"90", kLabelAttr},
    {"--", kScaleLineAttr},      {"100    ", kLabelAttr},
};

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

struct StatusScreenState {
  int currentItemColumn = 0;  // column of the current-item field on row 7; 0 before drawing
};

struct ProgressBarState {
  uint8_t column = 0;
  uint8_t row = 0;
  double width = 0;        // cells
  uint8_t attr = 0;
  uint8_t lastDrawn = 0;   // filled cells last drawn
};

StatusScreenState statusScreen;
ProgressBarState progressBar;

int ItemColumnFor(const std::string& label) {
  return kLabelColumn + static_cast<int>(label.size()) + 2;
}

void WritePlainBoxLine() {
  platform::TextAttr(kFrameAttr);
  platform::Write(std::string(1, kVertical) + std::string(kBoxWidth - 2, ' ') + kVertical);
}

void DirectPlainBoxLine(int row) {
  platform::DirectWrite(row, kBoxLeft,
                        std::string(1, kVertical) + std::string(kBoxWidth - 2, ' ') + kVertical,
                        kFrameAttr);
}

void SetCursorShape(uint8_t start, uint8_t end) {
  platform::Registers regs;
  regs.setAh(0x01);
  regs.cx = static_cast<uint16_t>((start << 8) | end);
  platform::Intr(0x10, regs);
}

}  // namespace

int CurrentItemColumn() {
  if (statusScreen.currentItemColumn != 0) return statusScreen.currentItemColumn;
  return ItemColumnFor(LanguageString(kLangItemLabel));
}

void WriteTitledFrameLine(int row, uint8_t left, uint8_t right, std::string_view title,
                          uint8_t titleAttr) {
  if (title.size() > kFrameTitleMax) title = title.substr(0, kFrameTitleMax);
  const size_t spare = kFrameTitleMax - title.size();
  const size_t leftRun = spare / 2;
  platform::GotoXY(kBoxLeft, row);
  platform::TextAttr(kFrameAttr);
  platform::Write(std::string(1, static_cast<char>(left)) + std::string(leftRun, kHorizontal) +
                  kTeeLeft);
  platform::TextAttr(titleAttr);
  platform::Write(" " + std::string(title) + " ");
  platform::TextAttr(kFrameAttr);
  platform::WriteLn(std::string(1, kTeeRight) + std::string(spare - leftRun, kHorizontal) +
                    static_cast<char>(right));
}

void DrawStatusScreen() {
  platform::GotoXY(1, 1);
  platform::TextBackground(0);
  platform::TextColor(kLightCyan);
  platform::Write(std::string(9, ' ') + RevealHiddenText(ProgramName) + " ");
  platform::Write(RevealHiddenText(VersionText));
  platform::TextColor(kLightMagenta);
  platform::Write(" -- ");
  platform::TextColor(kWhite);
  platform::WriteLn(LanguageString(kLangHeaderTail));
  platform::TextColor(kLightGreen);
  platform::WriteLn(std::string(17, ' ') + LanguageString(kLangSubtitle));

  WriteTitledFrameLine(6, kTopLeft, kTopRight, LanguageString(kLangTopTitle), kTitleAttr);

  const std::string label = LanguageString(kLangItemLabel);
  platform::GotoXY(kBoxLeft, 7);
  WritePlainBoxLine();
  platform::GotoXY(kLabelColumn, 7);
  platform::TextAttr(kLabelAttr);
  platform::Write(label + ": ");
  statusScreen.currentItemColumn = ItemColumnFor(label);

  WriteTitledFrameLine(8, kTeeRight, kTeeLeft, LanguageString(kLangMessagesTitle), kTitleAttr);
  for (int row = 9; row <= 13; ++row) DirectPlainBoxLine(row);
  WriteTitledFrameLine(14, kTeeRight, kTeeLeft, LanguageString(kLangScaleTitle), kTitleAttr);
  platform::GotoXY(kBoxLeft, 15);
  WritePlainBoxLine();

  platform::GotoXY(kBoxLeft, 16);
  platform::TextAttr(kFrameAttr);
  platform::Write(std::string(1, kVertical));
  for (const ScalePiece& piece : kScalePieces) {
    platform::TextAttr(piece.attr);
    platform::Write(piece.text);
  }
  platform::TextAttr(kFrameAttr);
  platform::WriteLn(std::string(1, kVertical));

  DirectPlainBoxLine(17);
  DirectPlainBoxLine(18);
  WriteTitledFrameLine(19, kBottomLeft, kBottomRight,
                       "    " + LanguageString(kLangBottomTitle), kFieldAttr);

  InitProgressBar(kBarColumn, kBarRow, kBarWidth, kBarAttr);
  platform::DirectWrite(kPercentRow, kPercentColumn, "0", kFieldAttr);
  platform::TextAttr(kFrameAttr);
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
