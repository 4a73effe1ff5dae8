#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "server/core/wake_pace.h"

namespace vornapp_server {

// The sessions' terminals of one event loop, watched by epolls of their own that the loop
// waits on as descriptors. Each terminal is watched edge-triggered for input and for room:
// its session is told when something may have changed, and reads until a read comes back
// short, so that a drained terminal is never read again only to find nothing (as a read
// through the loop's own reactor always does first) and each wake-up of the loop takes every
// terminal that has become ready meanwhile in one call.
//
// The terminals are taken at the pace of a WakePace: while the loop is busy, a take is
// followed by a pause in which the terminals are not waited on, while the loop still
// answers its sockets at once. A terminal whose session was just given input is moved to a
// second epoll that is always waited on, so that its answer is never held by the pace; once
// its answering time has passed it is moved back. Only on its loop's thread, except the two
// counts, which any thread may read.
class TerminalWatch {
 public:
  // Throws std::system_error when no epoll can be had. `pace` and `paced_from` as WakePace
  // takes them.
  TerminalWatch(boost::asio::io_context& io, std::chrono::microseconds pace,
                std::size_t paced_from);
  ~TerminalWatch();
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  // What changed: more may be read or written, or also the other side has closed, which is
  // told once and lasts (a read that returns data then does not mean that nothing is left).
  enum class Change { ready, hung_up };
  // From now on `changed` is called (from the loop, never from inside this call) whenever
  // `terminal` may have become readable or writable, or has hung up; until forget(). Throws
  // std::system_error when the terminal cannot be watched.
  std::uint64_t watch(int terminal, std::function<void(Change)> changed);
  // `terminal` (still open) is no longer watched; its notices still under way are dropped.
  void forget(std::uint64_t watched, int terminal);
  // Its session has just been given input: its changes are told at once, not at the pace,
  // for WakePace::ANSWER_TIME from now.
  void answer_soon(std::uint64_t watched);
  // How many terminals are watched now, and how many ever were; from any thread.
  std::size_t size() const { return count_.load(std::memory_order_relaxed); }
  std::uint64_t ever_watched() const { return ever_.load(std::memory_order_relaxed); }

 private:
  struct Watched {
    int terminal;
    bool answering;
    bool forgotten;  // during a take: erased once it ends
    std::function<void(Change)> changed;
  };

  void wait_paced();
  void take_paced();
  void wait_answering();
  // Tells the sessions of every terminal ready in `epoll`; how many there were.
  std::size_t take(int epoll);
  // Moves the terminals whose answering time has passed back to the paced epoll.
  void pace_again(WakePace::Clock::time_point now);
  // Moves `terminal` from one epoll to the other; false when it could not be.
  bool move(Watched& watched, bool to_answering);
  // How many terminals are watched and not forgotten.
  std::size_t live() const { return watched_.size() - forgotten_.size(); }

  // The paced epoll, and its place in the reactor, left during a pause.
  int paced_epoll_;
  boost::asio::posix::stream_descriptor paced_;
  boost::asio::posix::stream_descriptor answering_;
  boost::asio::steady_timer pause_;
  WakePace pace_;
  // Each epoll event points at its terminal's entry: the map's entries stay where they are,
  // and one forgotten during a take is erased only after it, so that a notice still in that
  // take's list finds its entry marked rather than gone.
  std::unordered_map<std::uint64_t, Watched> watched_;
  bool taking_ = false;
  std::vector<std::uint64_t> forgotten_;
  std::uint64_t next_ = 1;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::uint64_t> ever_{0};
};

}  // namespace vornapp_server
