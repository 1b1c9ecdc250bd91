#include "run/exits.h"

#include <cstdlib>
#include <string>

#include "netmail/folder_scan.h"
#include "platform/screen.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/link_refusals.h"
#include "support/message_window.h"
#include "support/run_settings.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"
#include "support/text.h"

void FinishTerminal() {
  platform::FlushScreen();
  platform::RestoreTerminal();
}

void ReleaseScanTables() {
  folderScan.NumberMap = std::vector<uint8_t>();
  folderScan.PendingAttachList = std::vector<std::string>();
}

void WriteFinalLine() {
  const std::string line =
      kClosingMark + RevealHiddenText(ProgramName) + " " + LanguageString(kLangFinal);
  platform::DirectWrite(kFinalRow, 1, line, kFinalLineAttr);
  platform::PlainLine(line);
}

namespace {

// Ends the run on the netmail folder with `text`, which has been shown.
[[noreturn]] void ExitOnNetmailFolder(const std::string& text, TextFile* configFile) {
  SoundAlarm();
  platform::TextColor(kYellow);
  platform::TextBackground(kBlack);
  platform::GotoXY(1, kClosingRow);
  platform::ConsoleLine(text);
  platform::WriteLn();
  WriteFinalLine();
  platform::WriteLn();
  platform::GotoXY(1, kCursorRowAtEnd);
  ShowNormalCursor();
  if (configFile != nullptr && configFile->handle != -1) CloseTextFile(configFile);
  ReleaseScanTables();
  FinishTerminal();
  std::exit(0);
}

}  // namespace

void ExitNetmailFolderMissing(TextFile* configFile) {
  const std::string text = LanguageString(kLangNetmailMissing) + " " +
                           Quoted(settings.netmailDir) + " " +
                           LanguageString(kLangNetmailMissingTail);
  ShowMessage(text);
  ExitOnNetmailFolder(text, configFile);
}

void ExitNetmailFolderRefused(TextFile* configFile) {
  const std::string text = LinkRefusedText(settings.netmailDir);
  ShowAndLog('!', text);
  ExitOnNetmailFolder(text, configFile);
}
