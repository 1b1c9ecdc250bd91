// The run sequence: module start-up, the main sequence and its ways out.
#include "run/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailer/semaphores.h"
#include "netmail/stored_message.h"
#include "platform/drives.h"
#include "platform/fatal.h"
#include "platform/screen.h"
#include "run/config.h"
#include "run/exits.h"
#include "run/purge.h"
#include "support/activity_log.h"
#include "support/status_screen.h"
#include "support/hidden_text.h"
#include "support/io_check.h"
#include "support/language.h"
#include "support/message_window.h"
#include "support/multitasker.h"
#include "support/paths.h"
#include "support/screen_layout.h"
#include "support/string_numbers.h"
#include "support/text.h"

namespace run {

namespace {

// Module start-up, before the main sequence.
void InitModules() {
  support::InitUpperCaseTable();
  support::ReadDosVersion();
  support::DetectMultitasker();
}

// Exit path A: the language file cannot be used, so the texts are fixed and
// bilingual. The cursor was never hidden.
void ExitLanguageFileUnusable() {
  const std::string name = support::Quoted(support::kLanguageFileName);
  platform::TextColor(support::kLightRed);
  platform::ConsoleLine("Error! String file cannot init - Should be called " + name);
  platform::ConsoleLine("Fehler! Die String-Datei kann nicht initialisiert werden - Sollte " +
                        name + " ");
  platform::ConsoleLine("heissen.");
  platform::ConsoleLine("");
  support::SoundAlarm();
  platform::TextColor(support::kLightGreen);
  platform::ConsoleLine("Error with language definition file " + name);
  platform::ConsoleLine("Fehler in der Sprach-Definitions-Datei " + name);
  platform::ConsoleLine("");
  support::ShowLanguageFileHint();
}

// Exit path B: reported in the message window and on row 20; the run then
// goes on with shutdown.
void ReportConfigFileMissing(const std::string& configName) {
  const std::string text = support::LanguageString(support::kLangConfigMissing) + " " +
                           support::Quoted(configName) + " " +
                           support::LanguageString(support::kLangConfigMissingTail);
  support::ShowMessage(text);
  support::SoundAlarm();
  platform::DirectWrite(support::kClosingRow, 1, kClosingMark + text, support::kConfigMissingAttr);
  platform::PlainLine(kClosingMark + text);
}

// Step 11: the three passes over the configuration file.
void ProcessConfigFile(const std::string& configName, RunKind kind) {
  support::TextFile file;
  int error = 0;
  const bool opened = support::OpenTextFile(configName, &file, &error);
  support::CheckIo(opened, error);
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
  support::ShowMessage(support::LanguageString(support::kLangConfigDone));
  support::CloseTextFile(&file);
  platform::TextBackground(support::kBlack);
  platform::GotoXY(1, support::kClosingRow);
  platform::WriteLn();
}

// Step 12: new messages flushed, semaphores down, rescan asked for,
// closing line, cursor back. The flush comes before the mailer may look, so
// that every message it is told about survives a power cut.
void Shutdown(RunKind kind) {
  platform::WriteLn();
  netmail::FlushNewMessages();
  mailer::LowerSemaphores();
  // A purge that deleted no message has nothing new for the mailer.
  if (kind == RunKind::kSend || purgeDeletedMessage) mailer::RequestRescan();
  WriteFinalLine();
  platform::GotoXY(1, support::kCursorRowAtEnd);
  support::ShowNormalCursor();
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

  support::InstallProgramKey(support::ProgramKey);
  platform::ClrScr();
  support::SetStringKeys(support::RevealHiddenText(support::FirstStringKey),
                         support::RevealHiddenText(support::SecondStringKey));
  if (!support::LoadStringIndex(support::kLanguageFileName)) {
    ExitLanguageFileUnusable();
    FinishTerminal();
    return 0;
  }
  support::HideCursor();
  platform::ClrScr();
  // Every later open of an existing non-text file passes ReadWriteOpenMode,
  // which this sets.
  support::DetectShare();
  ResetRunState();
  support::settings.mailerKind = MailerFromEnvironment();
  support::DrawStatusScreen();
  workFound = false;
  support::ShowMessage(support::LanguageString(support::kLangConfigRead));

  const std::string configName = support::RevealHiddenText(support::ConfigFileName);
  if (support::FileExists(configName)) {
    ProcessConfigFile(configName, kind);
  } else {
    ReportConfigFileMissing(configName);
  }
  Shutdown(kind);
  support::CloseLog();
  FinishTerminal();
  return 0;
}

}  // namespace run
