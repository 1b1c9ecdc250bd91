/*
 * Prints the run's closing line, hands the terminal back and ends the process early when the
 * netmail folder cannot be used. Both early ways out build their text, report it and pass it to
 * one shared routine, which repeats it near the bottom of the screen, closes the configuration
 * file and the log, and exits. Ordinary shutdown uses the same small helpers, so a change to one
 * of them shows on both ways out.
 */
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

namespace run {

void FinishTerminal() {
  platform::FlushScreen();
  platform::RestoreTerminal();
}

void ReleaseScanTables() {
  // Assigning a fresh vector gives the storage back; clear() would keep its capacity.
  netmail::folderScan.NumberMap = std::vector<uint8_t>();
  netmail::folderScan.PendingAttachList = netmail::PackedTexts();
}

void WriteFinalLine() {
  const std::string line = kClosingMark + support::RevealHiddenText(support::ProgramName) + " " +
                           support::LanguageString(support::kLangFinal);
  platform::DirectWrite(support::kFinalRow, 1, line, support::kFinalLineAttr);
  platform::PlainLine(line);
}

namespace {

// Ends the run on the netmail folder with `text`, which has been shown.
[[noreturn]] void ExitOnNetmailFolder(const std::string& text, support::TextFile* configFile) {
  support::SoundAlarm();
  platform::TextColor(support::kYellow);
  platform::TextBackground(support::kBlack);
  platform::GotoXY(1, support::kClosingRow);
  platform::ConsoleLine(text);
  platform::WriteLn();
  WriteFinalLine();
  platform::WriteLn();
  platform::GotoXY(1, support::kCursorRowAtEnd);
  support::ShowNormalCursor();
  if (configFile != nullptr && configFile->handle != -1) support::CloseTextFile(configFile);
  support::CloseLog();
  ReleaseScanTables();
  FinishTerminal();
  // std::exit does not unwind the stack, so no destructor of a caller's local object runs:
  // whatever must be closed or restored has to be done above.
  std::exit(0);
}

}  // namespace

void ExitNetmailFolderMissing(support::TextFile* configFile) {
  const std::string text = support::LanguageString(support::kLangNetmailMissing) + " " +
                           support::Quoted(support::settings.netmailDir) + " " +
                           support::LanguageString(support::kLangNetmailMissingTail);
  support::ShowMessage(text);
  ExitOnNetmailFolder(text, configFile);
}

void ExitNetmailFolderRefused(support::TextFile* configFile) {
  const std::string text = support::LinkRefusedText(support::settings.netmailDir);
  // Has to come before ExitOnNetmailFolder, which closes the log.
  support::ShowAndLog('!', text);
  ExitOnNetmailFolder(text, configFile);
}

}  // namespace run
