#pragma once

#include <string_view>

namespace vornapp_posix {

// How long a full write waits for a descriptor that takes nothing (a non-blocking one whose
// reader has stopped): as long as it takes, or this many milliseconds each time.
inline constexpr int WAIT_AS_LONG_AS_IT_TAKES = -1;

// Writes all of `bytes` to `fd` through partial and interrupted writes, waiting in poll() for
// a non-blocking descriptor to take more (for `patience_ms` at most each time); false on any
// other error, with errno telling it (or on a write that took nothing). Async-signal-safe:
// write and poll only.
bool write_all(int fd, std::string_view bytes, int patience_ms = WAIT_AS_LONG_AS_IT_TAKES);

}  // namespace vornapp_posix
