/*
 * Replaces the settings with a default-constructed RunSettings, then calls the reset function of
 * one module after another.
 */
#include "support_files/netmail_state.h"

#include "mailer/semaphores.h"
#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "netmail/send_job.h"
#include "support/activity_log.h"
#include "support/run_settings.h"

void ResetNetmailRunState() {
  settings = RunSettings();
  ResetFolderScan();
  ResetSemaphores();
  ResetSendJobs();
  ResetActivityLog();
  clearText();
}
