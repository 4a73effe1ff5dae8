#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace vornapp_server {

// The sessions' terminals of one event loop, watched by an epoll of their own that the loop
// waits on as one descriptor. Each terminal is watched edge-triggered for input and for room:
// its session is told when something may have changed, and reads until a read comes back
// short, so that a drained terminal is never read again only to find nothing (as a read
// through the loop's own reactor always does first) and each wake-up of the loop takes every
// terminal that has become ready meanwhile in one call. Only on its loop's thread.
class TerminalWatch {
 public:
  // Throws std::system_error when no epoll can be had.
  explicit TerminalWatch(boost::asio::io_context& io);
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
  // How many terminals are watched now.
  std::size_t size() const { return watched_.size(); }

 private:
  void wait();
  void take_ready();

  boost::asio::posix::stream_descriptor epoll_;
  std::unordered_map<std::uint64_t, std::function<void(Change)>> watched_;
  std::uint64_t next_ = 1;
};

}  // namespace vornapp_server
