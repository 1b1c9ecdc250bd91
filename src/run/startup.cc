// The run sequence: module start-up, the main sequence and its ways out.
#include "run/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailer/semaphores.h"
#include "netmail/folder_scan.h"
#include "netmail/stored_message.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/screen.h"
#include "run/config.h"
#include "run/exits.h"
#include "run/purge.h"
#include "run/status_screen.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/io_check.h"
#include "support/language.h"
#include "support/link_refusals.h"
#include "support/message_window.h"
#include "support/multitasker.h"
#include "support/paths.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace {

// Module start-up, before the main sequence.
void InitModules() {
  InitUpperCaseTable();
  ReadDosVersion();
  DetectMultitasker();
}

// Exit path A: the language file cannot be used, so the texts are fixed and
// bilingual. The cursor was never hidden.
void ExitLanguageFileUnusable() {
  const std::string name = Quoted(kLanguageFileName);
  platform::TextColor(kLightRed);
  platform::ConsoleLine("Error! String file cannot init - Should be called " + name);
  platform::ConsoleLine("Fehler! Die String-Datei kann nicht initialisiert werden - Sollte " + name +
                   " ");
  platform::ConsoleLine("heissen.");
  platform::ConsoleLine("");
  SoundAlarm();
  platform::TextColor(kLightGreen);
  platform::ConsoleLine("Error with language definition file " + name);
  platform::ConsoleLine("Fehler in der Sprach-Definitions-Datei " + name);
  platform::ConsoleLine("");
  ShowLanguageFileHint();
}

// Exit path B: reported in the message window and on row 20; the run then
// goes on with shutdown.
void ReportConfigFileMissing(const std::string& configName) {
  const std::string text = LanguageString(kLangConfigMissing) + " " + Quoted(configName) + " " +
                           LanguageString(kLangConfigMissingTail);
  ShowMessage(text);
  SoundAlarm();
  platform::DirectWrite(kClosingRow, 1, kClosingMark + text, kConfigMissingAttr);
  platform::PlainLine(kClosingMark + text);
}

// Step 11: the three passes over the configuration file.
void ProcessConfigFile(const std::string& configName, RunKind kind) {
  TextFile file;
  int error = 0;
  const bool opened = OpenTextFile(configName, &file, &error);
  CheckIo(opened, error);
  Configuration config;
  ReadConfiguration(&file, &config);
  ReadSettingsPass(config);
  DecideSendLines(&config);
  if (kind == RunKind::kPurgeSent) {
    PurgePass(config, &file);
  } else {
    FindWorkPass(config);
    SendPass(config, &file);
  }
  ShowMessage(LanguageString(kLangConfigDone));
  CloseTextFile(&file);
  platform::TextBackground(kBlack);
  platform::GotoXY(1, kClosingRow);
  platform::WriteLn();
}

// Step 12: new messages flushed, semaphores down, rescan asked for,
// closing line, cursor back. The flush comes before the mailer may look, so
// that every message it is told about survives a power cut.
void Shutdown(RunKind kind) {
  platform::WriteLn();
  FlushNewMessages();
  LowerSemaphores();
  // A purge that deleted no message has nothing new for the mailer.
  if (kind == RunKind::kSend || purgeDeletedMessage) RequestRescan();
  WriteFinalLine();
  platform::GotoXY(1, kCursorRowAtEnd);
  ShowNormalCursor();
  ReleaseScanTables();
}

}  // namespace

int RunProgram(RunKind kind) {
  std::string error;
  if (!platform::InitDrives(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  platform::InitScreen();
  platform::InstallSignalHandlers();
  InitModules();

  InstallProgramKey(ProgramKey);
  platform::ClrScr();
  SetStringKeys(RevealHiddenText(FirstStringKey), RevealHiddenText(SecondStringKey));
  if (!LoadStringIndex(kLanguageFileName)) {
    ExitLanguageFileUnusable();
    FinishTerminal();
    return 0;
  }
  HideCursor();
  platform::ClrScr();
  // Every later open of an existing non-text file passes ReadWriteOpenMode,
  // which this sets.
  DetectShare();
  ResetRunState();
  settings.mailerKind = MailerFromEnvironment();
  DrawStatusScreen();
  workFound = false;
  ShowMessage(LanguageString(kLangConfigRead));

  const std::string configName = RevealHiddenText(ConfigFileName);
  if (FileExists(configName)) {
    ProcessConfigFile(configName, kind);
  } else {
    ReportConfigFileMissing(configName);
  }
  Shutdown(kind);
  FinishTerminal();
  return 0;
}
