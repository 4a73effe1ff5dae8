/*
 * Turns bytes into time owed at the cap: each message pushes a deadline forward, and the pause is
 * whatever part of it lies more than one second ahead.
 */
#include "server/core/input_rate.h"

#include <algorithm>

namespace vornapp_server {

InputRate::InputRate(std::size_t bytes_per_second)
    : per_byte_(
          std::chrono::nanoseconds(std::chrono::seconds(1)) /
          static_cast<std::chrono::nanoseconds::rep>(std::max<std::size_t>(bytes_per_second, 1))),
      burst_(std::chrono::seconds(1)) {}

InputRate::Clock::duration InputRate::take(std::size_t bytes, Clock::time_point now) {
  // Idle time saves up no credit, as the deadline restarts from now: at 1000 bytes a second, 3000
  // bytes after a lull put it 3 s ahead, a pause of 2 s.
  paid_until_ =
      std::max(paid_until_, now) + per_byte_ * static_cast<std::chrono::nanoseconds::rep>(bytes);
  const Clock::duration ahead = paid_until_ - now;
  return ahead > burst_ ? ahead - burst_ : Clock::duration::zero();
}

}  // namespace vornapp_server
