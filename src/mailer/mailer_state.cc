/*
 * Hands the mailer layer's reset to the semaphore code.
 */
#include "mailer/mailer_state.h"

#include "mailer/semaphores.h"

namespace mailer {

// LowerSemaphores does nothing after this, so lower raised semaphores first.
void ResetState() { ResetSemaphores(); }

}  // namespace mailer
