#include "support_files/run_start.h"

#include "run/run_state.h"
#include "run/status_screen.h"
#include "support/activity_log.h"

void StartRun(const TempTree& tree, const std::string& logFile) {
  tree.UseLanguageFile();
  run::ResetRunState();
  run::DrawStatusScreen();
  tree.MakeDir("netmail");
  support::settings.netmailDir = "C:\\NETMAIL\\";
  support::settings.logFile = logFile;
  support::settings.logEnabled = true;
  support::OpenLog(support::settings.logFile);
}
