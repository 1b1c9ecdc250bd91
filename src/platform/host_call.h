// The one retry of host calls that a signal may interrupt. Every handler is
// installed with SA_RESTART, but a call the kernel does not restart (or a
// handler some library installed without it) still fails with EINTR, and a
// file operation must never fail for that reason alone. Only files of the
// host layer include this header.
#pragma once

#include <cerrno>

namespace platform {

// Makes the host call `call` (a function object returning the call's result,
// -1 on failure with errno set) again for as long as it fails with EINTR,
// and returns its last result. Never for close(): Linux frees the descriptor
// even when close reports EINTR, so a second close could close one that
// another open was given meanwhile.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace platform
