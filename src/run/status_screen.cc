// The status screen's layout, drawn on the platform's screen model.
#include "run/status_screen.h"

#include "platform/screen.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"

namespace run {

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
// The pieces fill the 58 columns between the frame characters: 7 + 2, eight groups of 3 + 2, then
// 2 + 7. The "10" ends at inner column 9, which is screen column 20 and the fifth cell of a bar
// starting at 16. The last dash run is one shorter because 100 has three digits.
constexpr ScalePiece kScalePieces[] = {
    {"    ---", support::kScaleLineAttr}, {"10", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"20", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"30", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"40", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"50", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"60", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"70", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"80", support::kLabelAttr},
    {"---", support::kScaleLineAttr},     {"90", support::kLabelAttr},
    {"--", support::kScaleLineAttr},      {"100    ", support::kLabelAttr},
};

// Writes at the cursor and ends without a line break, so the caller places the cursor first.
void WritePlainBoxLine() {
  platform::TextAttr(support::kFrameAttr);
  platform::Write(std::string(1, kVertical) + std::string(support::kBoxWidth - 2, ' ') + kVertical);
}

void DirectPlainBoxLine(int row) {
  platform::DirectWrite(
      row, support::kBoxLeft,
      std::string(1, kVertical) + std::string(support::kBoxWidth - 2, ' ') + kVertical,
      support::kFrameAttr);
}

}  // namespace

// Six of the 60 columns are fixed: two ends, two tees and the blanks around the title. Title and
// dashes share the other 54, so the box keeps its width whatever the title's length.
void WriteTitledFrameLine(int row, uint8_t left, uint8_t right, std::string_view title,
                          uint8_t titleAttr) {
  // Keeps the unsigned subtraction below from wrapping to a huge dash count.
  if (title.size() > kFrameTitleMax) title = title.substr(0, kFrameTitleMax);
  const size_t spare = kFrameTitleMax - title.size();
  // A title of 9 leaves 45 spare, so 22 dashes go left and 23 right: 1 + 22 + 1 + 11 + 1 + 23 + 1
  // = 60.
  const size_t leftRun = spare / 2;
  platform::GotoXY(support::kBoxLeft, row);
  platform::TextAttr(support::kFrameAttr);
  platform::Write(std::string(1, static_cast<char>(left)) + std::string(leftRun, kHorizontal) +
                  kTeeLeft);
  platform::TextAttr(titleAttr);
  platform::Write(" " + std::string(title) + " ");
  platform::TextAttr(support::kFrameAttr);
  platform::WriteLn(std::string(1, kTeeRight) + std::string(spare - leftRun, kHorizontal) +
                    static_cast<char>(right));
}

// Paints from back to front, blank rows before what lies on them. The program key must be
// installed first: without it RevealHiddenText gives empty text and the header lacks name and
// version.
void DrawStatusScreen() {
  platform::GotoXY(1, 1);
  platform::TextBackground(0);
  platform::TextColor(support::kLightCyan);
  platform::Write(std::string(9, ' ') + support::RevealHiddenText(support::ProgramName) + " ");
  platform::Write(support::RevealHiddenText(support::VersionText));
  platform::TextColor(support::kLightMagenta);
  platform::Write(" -- ");
  platform::TextColor(support::kWhite);
  platform::WriteLn(support::LanguageString(support::kLangHeaderTail));
  platform::TextColor(support::kLightGreen);
  platform::WriteLn(std::string(17, ' ') + support::LanguageString(support::kLangSubtitle));

  WriteTitledFrameLine(support::kTopFrameRow, kTopLeft, kTopRight,
                       support::LanguageString(support::kLangTopTitle), support::kTitleAttr);

  const std::string label = support::LanguageString(support::kLangItemLabel);
  // The blank row covers the full width, so it goes first; drawn after the label it would wipe it
  // out.
  platform::GotoXY(support::kBoxLeft, support::kCurrentItemRow);
  WritePlainBoxLine();
  platform::GotoXY(support::kLabelColumn, support::kCurrentItemRow);
  platform::TextAttr(support::kLabelAttr);
  platform::Write(label + ": ");
  // Kept for later writes of the current item, as the label's length depends on the language file.
  support::statusScreen.currentItemColumn = support::ItemColumnFor(label);

  WriteTitledFrameLine(support::kMessagesFrameRow, kTeeRight, kTeeLeft,
                       support::LanguageString(support::kLangMessagesTitle), support::kTitleAttr);
  for (int row = support::kMessagesFrameRow + 1; row <= support::kMessageBottom; ++row)
    DirectPlainBoxLine(row);
  WriteTitledFrameLine(support::kScaleFrameRow, kTeeRight, kTeeLeft,
                       support::LanguageString(support::kLangScaleTitle), support::kTitleAttr);
  platform::GotoXY(support::kBoxLeft, support::kScaleFrameRow + 1);
  WritePlainBoxLine();

  platform::GotoXY(support::kBoxLeft, support::kScaleRow);
  platform::TextAttr(support::kFrameAttr);
  platform::Write(std::string(1, kVertical));
  for (const ScalePiece& piece : kScalePieces) {
    platform::TextAttr(piece.attr);
    platform::Write(piece.text);
  }
  platform::TextAttr(support::kFrameAttr);
  platform::WriteLn(std::string(1, kVertical));

  // The last row is left out because the bottom frame line takes it. These blanks must come before
  // the bar, which they would erase.
  for (int row = support::kScaleRow + 1; row < support::kBottomFrameRow; ++row)
    DirectPlainBoxLine(row);
  // The four added blanks count as title, so the visible text sits two columns right of centre and
  // is cut after 50 characters.
  WriteTitledFrameLine(support::kBottomFrameRow, kBottomLeft, kBottomRight,
                       "    " + support::LanguageString(support::kLangBottomTitle),
                       support::kFieldAttr);

  // Fifty cells from column 16 end at column 65, under the last digit of the scale's 100; one cell
  // is two percent.
  support::InitProgressBar(support::kBarColumn, support::kBarRow, support::kBarWidth,
                           support::kBarAttr);
  platform::DirectWrite(support::kPercentRow, support::kPercentColumn, "0", support::kFieldAttr);
  platform::TextAttr(support::kFrameAttr);
}

}  // namespace run
