#include "support_files/run_start.h"

#include "run/run_state.h"
#include "run/status_screen.h"
#include "support/activity_log.h"

void StartRun(const TempTree& tree, const std::string& logFile) {
  tree.UseLanguageFile();
  ResetRunState();
  DrawStatusScreen();
  tree.MakeDir("netmail");
  settings.netmailDir = "C:\\NETMAIL\\";
  settings.logFile = logFile;
  settings.logEnabled = true;
  OpenLog(settings.logFile);
}
