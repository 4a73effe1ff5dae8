// The input cap on virtual time: a burst of a second's worth passes, a flood is slowed to
// the cap, and a pause earns the allowance back.
#include "server/core/input_rate.h"

#include <gtest/gtest.h>

namespace vornapp_server {
namespace {

using std::chrono::milliseconds;
using Clock = InputRate::Clock;

TEST(InputRate, BurstPassesFloodIsSlowedPauseRestores) {
  InputRate rate(1000);  // bytes per second
  const Clock::time_point start{};
  EXPECT_EQ(rate.take(600, start), Clock::duration::zero());
  EXPECT_EQ(rate.take(400, start), Clock::duration::zero());  // one second's worth at once
  EXPECT_EQ(rate.take(500, start), milliseconds(500));        // half a second over
  // Waiting as told keeps the flood at the cap.
  EXPECT_EQ(rate.take(100, start + milliseconds(500)), milliseconds(100));
  // Idle for two seconds: a whole burst again, no more.
  const Clock::time_point later = start + milliseconds(3000);
  EXPECT_EQ(rate.take(1000, later), Clock::duration::zero());
  EXPECT_EQ(rate.take(1, later), std::chrono::microseconds(1000));
}

}  // namespace
}  // namespace vornapp_server
