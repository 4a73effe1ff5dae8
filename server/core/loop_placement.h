#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace vornapp_server {

// Which event loop the next connection goes to. Loops are filled before more are opened,
// so that a few sessions keep a few loops busy, each wake-up serving many of them, rather
// than each of many loops waking for one or two: the first loop in order with fewer than
// FILL_TO sessions takes it, the main loop (0) last, as it also accepts every connection;
// once every loop is that full, the one with the fewest. A connection is counted against its
// loop from its placement until its terminal is watched (a connection becomes a session only
// once its request has been read, and a burst arrives all before), for at most IN_FLIGHT
// (one that never becomes a session, such as the page's files, no longer counts by then).
// Time and the loops' counts are given in, so that it can be tested on virtual time; one
// thread only (the main loop's, which accepts).
class LoopPlacement {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t FILL_TO = 64;
  static constexpr std::chrono::seconds IN_FLIGHT{1};

  // What one loop carries now: terminals watched, and terminals it ever watched.
  struct Load {
    std::size_t sessions = 0;
    std::uint64_t started = 0;
  };

  explicit LoopPlacement(std::size_t loops);

  // The loop for a connection placed at `now`, `loads` giving each loop's counts.
  std::size_t place(Clock::time_point now, std::span<const Load> loads);

 private:
  struct Placed {
    Clock::time_point at;
    std::size_t loop;
  };

  std::vector<std::uint64_t> placed_;  // ever, per loop
  std::deque<Placed> recent_;          // within IN_FLIGHT, oldest first
};

}  // namespace vornapp_server
