// The status screen's layout, drawn on the platform's screen model.
#include "support/status_screen.h"

#include "platform/screen.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"

namespace support {

namespace {

// Code page 437 frame characters.
constexpr char kTopLeft = '\xDA';      // 218
constexpr char kTopRight = '\xBF';     // 191
constexpr char kBottomLeft = '\xC0';   // 192
constexpr char kBottomRight = '\xD9';  // 217
constexpr char kTeeRight = '\xC3';     // 195, opens a run to the right
constexpr char kTeeLeft = '\xB4';      // 180, ends a run from the left
constexpr char kHorizontal = '\xC4';   // 196
constexpr char kVertical = '\xB3';     // 179

// The scale line of row 16 between its two frame characters: the figures
// end above the last bar cell of their tenth.
struct ScalePiece {
  const char* text;
  uint8_t attr;
};
// The pieces add up to 58 characters, the box width less its two frame characters, so a changed
// piece needs another to make up for it. They start at column 12, which puts the end of "10" at
// column 20. The bar starts at column 16 with five cells to a tenth, so its first tenth ends there
// too; "100" ends at column 65, the last cell.
constexpr ScalePiece kScalePieces[] = {
    {"    ---", kScaleLineAttr}, {"10", kLabelAttr},
    {"---", kScaleLineAttr},     {"20", kLabelAttr},
    {"---", kScaleLineAttr},     {"30", kLabelAttr},
    {"---", kScaleLineAttr},     {"40", kLabelAttr},
    {"---", kScaleLineAttr},     {"50", kLabelAttr},
    {"---", kScaleLineAttr},     {"60", kLabelAttr},
    {"---", kScaleLineAttr},     {"70", kLabelAttr},
    {"---", kScaleLineAttr},     {"80", kLabelAttr},
    {"---", kScaleLineAttr},     {"90", kLabelAttr},
    {"--", kScaleLineAttr},      {"100    ", kLabelAttr},
};

// Writes at the cursor, so the caller places it at kBoxLeft first. It leaves kFrameAttr as the
// current colour.
void WritePlainBoxLine() {
  platform::TextAttr(kFrameAttr);
  platform::Write(std::string(1, kVertical) + std::string(kBoxWidth - 2, ' ') + kVertical);
}

// The same line as WritePlainBoxLine, but row, column and colour go along as arguments, so no
// GotoXY or TextAttr is needed before it.
void DirectPlainBoxLine(int row) {
  platform::DirectWrite(
      row, kBoxLeft,
      std::string(1, kVertical) + std::string(kBoxWidth - 2, ' ') + kVertical,
      kFrameAttr);
}

}  // namespace

void WriteTitledFrameLine(int row, uint8_t left, uint8_t right, std::string_view title,
                          uint8_t titleAttr) {
  // The cut has to come before the subtraction: both sizes are unsigned, and a longer title would
  // make the spare count wrap to a huge number.
  if (title.size() > kFrameTitleMax) title = title.substr(0, kFrameTitleMax);
  const size_t spare = kFrameTitleMax - title.size();
  // A 7-character title leaves 47 spare, 23 on the left and 24 on the right. With the title's two
  // blanks and the four frame characters the line is 60 wide.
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

// Works from the top down, and where two writes share a row the background comes first, because
// the later write replaces what is under it.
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

  WriteTitledFrameLine(kTopFrameRow, kTopLeft, kTopRight,
                       LanguageString(kLangTopTitle), kTitleAttr);

  const std::string label = LanguageString(kLangItemLabel);
  platform::GotoXY(kBoxLeft, kCurrentItemRow);
  // The empty line comes before the label; the other way round its blanks would wipe the label
  // out.
  WritePlainBoxLine();
  platform::GotoXY(kLabelColumn, kCurrentItemRow);
  platform::TextAttr(kLabelAttr);
  platform::Write(label + ": ");
  // Computed from the same label text that was just written, so the field starts right after it
  // whatever the language file holds.
  statusScreen.currentItemColumn = ItemColumnFor(label);

  // The inner frame lines end in tees instead of corners, joining the box's sides above and below.
  WriteTitledFrameLine(kMessagesFrameRow, kTeeRight, kTeeLeft,
                       LanguageString(kLangMessagesTitle), kTitleAttr);
  // Rows 9 to 13: one empty row under the title, then the four message rows.
  for (int row = kMessagesFrameRow + 1; row <= kMessageBottom; ++row)
    DirectPlainBoxLine(row);
  WriteTitledFrameLine(kScaleFrameRow, kTeeRight, kTeeLeft,
                       LanguageString(kLangScaleTitle), kTitleAttr);
  platform::GotoXY(kBoxLeft, kScaleFrameRow + 1);
  WritePlainBoxLine();

  platform::GotoXY(kBoxLeft, kScaleRow);
  platform::TextAttr(kFrameAttr);
  platform::Write(std::string(1, kVertical));
  for (const ScalePiece& piece : kScalePieces) {
    platform::TextAttr(piece.attr);
    platform::Write(piece.text);
  }
  platform::TextAttr(kFrameAttr);
  platform::WriteLn(std::string(1, kVertical));

  // Rows 17 and 18, the bar's row and the one under it.
  for (int row = kScaleRow + 1; row < kBottomFrameRow; ++row)
    DirectPlainBoxLine(row);
  // The four leading blanks make room for the percent figure. With an 8-character string the title
  // is 12 long and the left run 21, so the blanks cover columns 35 to 38 and the figure at column
  // 35 falls on them.
  WriteTitledFrameLine(kBottomFrameRow, kBottomLeft, kBottomRight,
                       "    " + LanguageString(kLangBottomTitle),
                       kFieldAttr);

  // Must follow the plain line of row 17, which would otherwise erase the bar. The "0" below
  // likewise has to follow the bottom frame line.
  InitProgressBar(kBarColumn, kBarRow, kBarWidth,
                           kBarAttr);
  platform::DirectWrite(kPercentRow, kPercentColumn, "0", kFieldAttr);
  platform::TextAttr(kFrameAttr);
}

}  // namespace support
