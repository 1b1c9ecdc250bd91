// The run's own state and the reset of every subsystem's run state.
#include "run/run_state.h"

#include "mailer/semaphores.h"
#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "netmail/send_job.h"
#include "netmail/stored_message.h"
#include "support/activity_log.h"

namespace run {

bool workFound = false;
bool purgeDeletedMessage = false;

void ResetRunState() {
  workFound = false;
  purgeDeletedMessage = false;
  netmail::ResetMessageBase();
}

}  // namespace run
