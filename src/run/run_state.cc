// The run's own state and the reset of every layer's run state.
#include "run/run_state.h"

#include "mailer/mailer_state.h"
#include "netmail/netmail_state.h"
#include "support/support_state.h"

namespace run {

bool workFound = false;
bool purgeDeletedMessage = false;

void ResetState() {
  workFound = false;
  purgeDeletedMessage = false;
}

void ResetRunState() {
  support::ResetState();
  mailer::ResetState();
  netmail::ResetState();
  ResetState();
}

}  // namespace run
