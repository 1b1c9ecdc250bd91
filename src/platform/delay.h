// The program's waits: the screen's frame is flushed first, so that what
// was drawn is seen during the pause, and the clock counts the wait (or,
// virtual, only advances). Apart from the clock, which the screen reads
// for its tone log, so that neither of the two includes the other.
#pragma once

namespace platform {

// Waits `ms` milliseconds (flushing the terminal frame first); with the
// virtual clock on it only advances that clock.
void Delay(unsigned ms);

}  // namespace platform
