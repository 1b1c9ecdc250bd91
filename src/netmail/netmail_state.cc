/*
 * Returns the netmail layer to its start state through its modules' own resets; one flag alone is
 * set directly.
 */
#include "netmail/netmail_state.h"

#include "netmail/composer.h"
#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "netmail/send_job.h"
#include "netmail/stored_message.h"
#include "netmail/templates.h"

namespace netmail {

void ResetState() {
  ResetFolderScan();
  ResetSendJobs();
  // SendFiles tests this when ComposeMessage returns 0: true passes over that file, false ends the
  // job.
  templateUnreadable = false;
  ResetTemplates();
  ResetComposer();
  clearText();
  ResetNewMessages();
}

}  // namespace netmail
