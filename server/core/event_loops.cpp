/*
 * Owns the loops, chooses one for each new connection from their current loads, and runs them as a
 * group. Each loop's work guard keeps it running while idle, so run returns only after stop, which
 * reaches every loop.
 */
#include "server/core/event_loops.h"

#include <algorithm>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <thread>
#include <vector>

namespace vornapp_server {

namespace asio = boost::asio;

EventLoops::EventLoops(std::size_t count) : placement_(std::max<std::size_t>(count, 1)) {
  loops_.reserve(std::max<std::size_t>(count, 1));
  for (std::size_t at = 0; at < std::max<std::size_t>(count, 1); ++at) {
    loops_.push_back(std::make_unique<Loop>());
  }
}

EventLoops::~EventLoops() = default;

std::size_t EventLoops::next() {
  std::vector<LoopPlacement::Load> loads;
  loads.reserve(loops_.size());
  for (const std::unique_ptr<Loop>& loop : loops_) {
    loads.push_back({loop->watch->size(), loop->watch->ever_watched()});
  }
  return placement_.place(LoopPlacement::Clock::now(), loads);
}

std::optional<std::size_t> EventLoops::loop_of(const asio::any_io_executor& executor) const {
  // Identity is the context's address, which a type-erased executor still reveals; an executor of
  // some other context matches none.
  const asio::execution_context* context = &asio::query(executor, asio::execution::context);
  for (std::size_t at = 0; at < loops_.size(); ++at) {
    if (context == &loops_[at]->io) return at;
  }
  return std::nullopt;
}

void EventLoops::run() {
  std::vector<std::thread> threads;
  // Cannot underflow, as the constructor makes at least one loop. With 4 loops, 3 threads start
  // and loop 0 uses the caller's.
  threads.reserve(loops_.size() - 1);
  for (std::size_t at = 1; at < loops_.size(); ++at) {
    threads.emplace_back([&loop = *loops_[at]] { loop.io.run(); });
  }
  main().run();
  stop();  // the main loop ends only when told to; the others end with it
  for (std::thread& thread : threads) thread.join();
}

void EventLoops::stop() {
  for (const std::unique_ptr<Loop>& loop : loops_) loop->io.stop();
}

}  // namespace vornapp_server
