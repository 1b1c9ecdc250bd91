#include "platform/delay.h"

#include <time.h>

#include "platform/clock.h"
#include "platform/host_call.h"
#include "platform/screen.h"

namespace platform {

void Delay(unsigned ms) {
  FlushScreen();
  if (CountDelay(ms)) return;
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  // An interrupted sleep leaves the rest of the pause in `wait`.
  RetryInterrupted([&] { return nanosleep(&wait, &wait); });
}

}  // namespace platform
