#include "server/core/event_loops.h"

#include <algorithm>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <thread>

namespace vornapp_server {

namespace asio = boost::asio;

EventLoops::EventLoops(std::size_t count) {
  loops_.reserve(std::max<std::size_t>(count, 1));
  for (std::size_t at = 0; at < std::max<std::size_t>(count, 1); ++at) {
    loops_.push_back(std::make_unique<Loop>());
  }
}

EventLoops::~EventLoops() = default;

std::size_t EventLoops::next() {
  return turn_.fetch_add(1, std::memory_order_relaxed) % loops_.size();
}

std::optional<std::size_t> EventLoops::loop_of(const asio::any_io_executor& executor) const {
  const asio::execution_context* context = &asio::query(executor, asio::execution::context);
  for (std::size_t at = 0; at < loops_.size(); ++at) {
    if (context == &loops_[at]->io) return at;
  }
  return std::nullopt;
}

void EventLoops::run() {
  std::vector<std::thread> threads;
  threads.reserve(loops_.size() - 1);
  for (std::size_t at = 1; at < loops_.size(); ++at) {
    threads.emplace_back(
        [&loop = *loops_[at]] { run_paced(loop.io, *loop.watch, WAKE_PACE, PACED_FROM); });
  }
  run_paced(main(), *loops_.front()->watch, WAKE_PACE, PACED_FROM);
  stop();  // the main loop ends only when told to; the others end with it
  for (std::thread& thread : threads) thread.join();
}

void EventLoops::stop() {
  for (const std::unique_ptr<Loop>& loop : loops_) loop->io.stop();
}

void run_paced(asio::io_context& io, const TerminalWatch& watch, std::chrono::microseconds pace,
               std::size_t paced_from) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last_wake{};
  // run_one waits for the first ready handler and runs it; poll then runs every other one
  // that is ready, without waiting.
  while (io.run_one() > 0) {
    const Clock::time_point woke = Clock::now();
    io.poll();
    if (woke - last_wake < pace && watch.size() >= paced_from) {
      // Busy: what becomes ready meanwhile is taken together after the pause.
      last_wake = woke + pace;
      std::this_thread::sleep_until(last_wake);
    } else {
      last_wake = woke;
    }
  }
}

}  // namespace vornapp_server
