/*
 * Keeps the time of the last take and a deadline for each answering terminal, and decides from
 * these when to pause.
 */
#include "server/core/wake_pace.h"

namespace vornapp_server {

std::optional<WakePace::Clock::time_point> WakePace::pause_after(Clock::time_point now,
                                                                 std::size_t watched) {
  if (last_take_ && now - *last_take_ < every_ && watched >= from_) {
    // The pause's end counts as the last take: with 4 ms, takes at 8 and 10 pause until 14, and
    // one at 15 is busy again.
    last_take_ = now + every_;
    return *last_take_;
  }
  last_take_ = now;
  return std::nullopt;
}

bool WakePace::answering(std::uint64_t terminal, Clock::time_point now) {
  const auto [at, added] = answering_.insert_or_assign(terminal, now + ANSWER_TIME);
  return added;
}

std::vector<std::uint64_t> WakePace::take_ended(Clock::time_point now) {
  std::vector<std::uint64_t> ended;
  for (auto at = answering_.begin(); at != answering_.end();) {
    if (at->second <= now) {
      ended.push_back(at->first);
      at = answering_.erase(at);
    } else {
      ++at;
    }
  }
  return ended;
}

}  // namespace vornapp_server
