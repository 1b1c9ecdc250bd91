/*
 * Brings the layers to the start of a run in a fixed order: language file, state resets from
 * support up to netmail, screen, then folder and log. The settings are assigned after the resets,
 * and the log is opened last, by the name just stored in them.
 */
#include "support_files/run_start.h"

#include "mailer/mailer_state.h"
#include "netmail/netmail_state.h"
#include "support/activity_log.h"
#include "support/run_settings.h"
#include "support/status_screen.h"
#include "support/support_state.h"

void StartRun(const TempTree& tree, const std::string& logFile) {
  tree.UseLanguageFile();
  support::ResetState();
  mailer::ResetState();
  netmail::ResetState();
  support::DrawStatusScreen();
  tree.MakeDir("netmail");
  support::settings.netmailDir = "C:\\NETMAIL\\";
  support::settings.logFile = logFile;
  support::settings.logEnabled = true;
  support::OpenLog(support::settings.logFile);
}
