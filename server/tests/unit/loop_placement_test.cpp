// Which loop a connection goes to, on virtual time: loops filled in order with the main one
// last, a burst counted before its sessions start and not twice after, the least loaded
// once all are full.
#include "server/core/loop_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace vornapp_server {
namespace {

using Load = LoopPlacement::Load;
using Clock = LoopPlacement::Clock;
constexpr std::size_t FILL = LoopPlacement::FILL_TO;

TEST(LoopPlacement, BurstFillsTheLoopsInOrderMainLast) {
  LoopPlacement placement(3);
  const std::vector<Load> idle(3);
  const Clock::time_point now{};
  std::vector<std::size_t> count(3, 0);
  for (std::size_t connection = 0; connection < 3 * FILL; ++connection) {
    ++count[placement.place(now, idle)];  // none has started yet
  }
  EXPECT_EQ(count, (std::vector<std::size_t>{FILL, FILL, FILL}));
  // Past the first loop's fill the second took them, then the main one.
  LoopPlacement fresh(3);
  EXPECT_EQ(fresh.place(now, idle), 1U);
  EXPECT_EQ(fresh.place(now, std::vector<Load>{{0, 0}, {FILL, FILL}, {0, 0}}), 2U);
  EXPECT_EQ(fresh.place(now, std::vector<Load>{{0, 0}, {FILL, FILL}, {FILL, FILL}}), 0U);
  // All full: the fewest.
  EXPECT_EQ(fresh.place(now, std::vector<Load>{{FILL + 5, 0}, {FILL + 1, FILL}, {FILL + 3, 0}}),
            1U);
}

TEST(LoopPlacement, StartedSessionsCountOnceAndStrayConnectionsExpire) {
  LoopPlacement placement(2);  // loop 1 first, then the main loop
  const Clock::time_point now{};
  for (std::size_t connection = 0; connection < FILL - 1; ++connection) {
    EXPECT_EQ(placement.place(now, std::vector<Load>(2)), 1U);
  }
  // They all started: counted as sessions, not also as in flight.
  const std::vector<Load> started = {{0, 0}, {FILL - 1, FILL - 1}};
  EXPECT_EQ(placement.place(now, started), 1U);  // the last place
  EXPECT_EQ(placement.place(now, started), 0U);  // that one is still in flight: full
  // It never became a session (a page's file, say); after IN_FLIGHT it no longer counts.
  EXPECT_EQ(placement.place(now + LoopPlacement::IN_FLIGHT, started), 1U);
  // Sessions that ended free their places.
  EXPECT_EQ(
      placement.place(now + 2 * LoopPlacement::IN_FLIGHT, std::vector<Load>{{0, 0}, {1, FILL + 1}}),
      1U);
}

TEST(LoopPlacement, OneLoopTakesEverything) {
  LoopPlacement placement(1);
  EXPECT_EQ(placement.place(Clock::time_point{}, std::vector<Load>{{FILL * 2, FILL * 2}}), 0U);
}

}  // namespace
}  // namespace vornapp_server
