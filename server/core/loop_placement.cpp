#include "server/core/loop_placement.h"

#include <algorithm>

namespace vornapp_server {

LoopPlacement::LoopPlacement(std::size_t loops) : placed_(std::max<std::size_t>(loops, 1), 0) {}

std::size_t LoopPlacement::place(Clock::time_point now, std::span<const Load> loads) {
  while (!recent_.empty() && now - recent_.front().at >= IN_FLIGHT) recent_.pop_front();
  const std::size_t count = placed_.size();
  std::vector<std::size_t> recent(count, 0);
  for (const Placed& placed : recent_) ++recent[placed.loop];
  // Counted twice neither way: a recent placement may have started already, and an old
  // one that never started is no longer in flight, so the smaller of the two.
  const auto load = [&](std::size_t loop) {
    const Load& now_carried = loop < loads.size() ? loads[loop] : Load{};
    const std::uint64_t unstarted =
        placed_[loop] > now_carried.started ? placed_[loop] - now_carried.started : 0;
    return now_carried.sessions +
           static_cast<std::size_t>(std::min<std::uint64_t>(recent[loop], unstarted));
  };
  // The order of filling: 1, 2, ... and the main loop last.
  const auto in_order = [count](std::size_t turn) { return (turn + 1) % count; };
  std::size_t chosen = in_order(0);
  std::size_t least = load(chosen);
  for (std::size_t turn = 0; turn < count; ++turn) {
    const std::size_t loop = in_order(turn);
    const std::size_t carried = load(loop);
    if (carried < FILL_TO) {
      chosen = loop;
      break;
    }
    if (carried < least) {
      chosen = loop;
      least = carried;
    }
  }
  ++placed_[chosen];
  recent_.push_back({now, chosen});
  return chosen;
}

}  // namespace vornapp_server
