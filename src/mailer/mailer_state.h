// Where the mailer layer's program-wide state lives, and its reset: the
// flags SemaphoresRaised and MailerWaitTimedOut (semaphores.h), and the
// wait, the once-per-run report and the semaphores this run made, private to
// semaphores.cc.
#pragma once

namespace mailer {

// Puts both flags, the wait and the once-per-run reports back to their start
// values, gives the netmail folder's lock up and forgets the semaphores
// marked for the fatal stop (ResetSemaphores).
void ResetState();

}  // namespace mailer
