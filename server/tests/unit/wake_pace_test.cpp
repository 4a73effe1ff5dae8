// The loops' pace on virtual time and on real terminals' stand-ins (pipes): a busy loop
// pauses, a quiet or small one does not, and a session just given input is never held.
#include "server/core/wake_pace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <vector>

#include "server/core/terminal_watch.h"

namespace vornapp_server {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = WakePace::Clock;

constexpr microseconds PACE{2000};

TEST(WakePace, PausesOnlyABusyLoopWithEnoughTerminals) {
  struct Take {
    microseconds at;
    std::size_t watched;
    std::optional<microseconds> until;  // from the start
  };
  // One loop's takes in order.
  const std::vector<Take> takes = {
      {microseconds(0), 20, std::nullopt},            // the first: at once
      {microseconds(500), 20, microseconds(2500)},    // again within the pace: busy
      {microseconds(2500), 20, microseconds(4500)},   // at the pause's end: still busy
      {microseconds(9000), 20, std::nullopt},         // quiet for longer than the pace
      {microseconds(9100), 3, std::nullopt},          // too few terminals to pace
      {microseconds(9200), 16, microseconds(11200)},  // exactly enough
  };
  WakePace pace(PACE, 16);
  const Clock::time_point start{};
  for (const Take& take : takes) {
    const std::optional<Clock::time_point> until = pace.pause_after(start + take.at, take.watched);
    ASSERT_EQ(until.has_value(), take.until.has_value()) << take.at.count();
    if (until) {
      EXPECT_EQ(*until, start + *take.until) << take.at.count();
    }
  }
}

TEST(WakePace, AnsweringLastsFromTheLastInput) {
  WakePace pace(PACE, 16);
  const Clock::time_point start{};
  EXPECT_TRUE(pace.answering(7, start));
  EXPECT_FALSE(pace.answering(7, start + milliseconds(30)));  // already: extended
  EXPECT_TRUE(pace.answering(8, start + milliseconds(10)));
  EXPECT_TRUE(pace.take_ended(start + WakePace::ANSWER_TIME).empty());
  EXPECT_EQ(pace.take_ended(start + milliseconds(10) + WakePace::ANSWER_TIME),
            std::vector<std::uint64_t>{8});
  EXPECT_EQ(pace.take_ended(start + milliseconds(30) + WakePace::ANSWER_TIME),
            std::vector<std::uint64_t>{7});
  pace.answering(9, start);
  pace.forget(9);
  EXPECT_TRUE(pace.take_ended(start + milliseconds(1000)).empty());
}

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends.data()), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void put() const { EXPECT_EQ(::write(ends[1], "x", 1), 1); }
  void drain() const {
    std::array<char, 16> bytes{};
    EXPECT_GT(::read(ends[0], bytes.data(), bytes.size()), 0);
  }
  std::array<int, 2> ends{};
};

// With a pace of an hour nothing waits for the pace's end: io.poll runs only what is ready.
TEST(TerminalWatch, BusyLoopHoldsOutputButNotAnAnswer) {
  boost::asio::io_context io;
  TerminalWatch watch(io, std::chrono::hours(1), 1);
  Pipe animating;
  Pipe answering;
  std::size_t animating_told = 0;
  std::size_t answering_told = 0;
  watch.watch(animating.ends[0], [&](TerminalWatch::Change) {
    ++animating_told;
    animating.drain();
  });
  const std::uint64_t key = watch.watch(answering.ends[0], [&](TerminalWatch::Change) {
    ++answering_told;
    answering.drain();
  });
  EXPECT_EQ(watch.size(), 2U);
  EXPECT_EQ(watch.ever_watched(), 2U);

  animating.put();
  io.poll();
  EXPECT_EQ(animating_told, 1U);  // quiet before: at once
  animating.put();
  io.poll();
  EXPECT_EQ(animating_told, 2U);  // again at once, and now the loop is busy: a pause follows

  animating.put();
  answering.put();
  io.poll();
  EXPECT_EQ(animating_told, 2U);  // held by the pause
  EXPECT_EQ(answering_told, 0U);

  watch.answer_soon(key);  // its session was given input: ready already, told at once
  io.poll();
  EXPECT_EQ(answering_told, 1U);
  answering.put();
  io.poll();
  EXPECT_EQ(answering_told, 2U);
  EXPECT_EQ(animating_told, 2U);  // still paced

  watch.forget(key, answering.ends[0]);
  answering.put();
  io.poll();
  EXPECT_EQ(answering_told, 2U);
  EXPECT_EQ(watch.size(), 1U);
  EXPECT_EQ(watch.ever_watched(), 2U);
}

// Two terminals ready in one take, each session forgetting the other's terminal (as a stop
// of the whole loop does) and then its own: the first told is the only one, and nothing told
// touches an entry already forgotten.
TEST(TerminalWatch, ATerminalForgottenDuringATakeIsNotToldAfterwards) {
  boost::asio::io_context io;
  TerminalWatch watch(io, std::chrono::hours(1), 1);
  std::array<Pipe, 2> pipes;
  std::array<std::uint64_t, 2> ids{};
  std::vector<std::size_t> told;
  for (std::size_t at = 0; at < pipes.size(); ++at) {
    ids.at(at) = watch.watch(pipes.at(at).ends[0], [&, at](TerminalWatch::Change) {
      told.push_back(at);
      const std::size_t other = 1 - at;
      watch.forget(ids.at(other), pipes.at(other).ends[0]);
      watch.forget(ids.at(at), pipes.at(at).ends[0]);
      watch.answer_soon(ids.at(at));  // forgotten: nothing
    });
  }
  pipes[0].put();
  pipes[1].put();
  io.poll();
  EXPECT_EQ(told.size(), 1U);
  EXPECT_EQ(watch.size(), 0U);
  pipes[0].put();
  pipes[1].put();
  io.poll();
  EXPECT_EQ(told.size(), 1U);
}

}  // namespace
}  // namespace vornapp_server
