#pragma once

#include <chrono>
#include <cstddef>

namespace vornapp_server {

// The cap on a visitor's input: on average `bytes_per_second`, with bursts of up to one
// second's worth (a pasted answer, a held key). After each message the session asks how
// long to wait before it reads the next one, so a flood is slowed down, never cut or
// reordered. Time comes in from the caller.
class InputRate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit InputRate(std::size_t bytes_per_second);

  // Counts `bytes` taken in at `now`; the pause before reading more (zero while the visitor
  // is within the cap).
  Clock::duration take(std::size_t bytes, Clock::time_point now);

 private:
  std::chrono::nanoseconds per_byte_;
  std::chrono::nanoseconds burst_;
  Clock::time_point paid_until_{};  // when the input so far is paid for at the cap
};

}  // namespace vornapp_server
