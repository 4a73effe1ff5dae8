#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "server/core/loop_placement.h"
#include "server/core/terminal_watch.h"

namespace vornapp_server {

// The server's event loops, one thread each: loop 0 is the main one (the listeners, the
// signals, the operator's metrics, the kept applications' retries) and runs on the thread
// that calls run(); every loop, the main one too, carries sessions. A connection lives its
// whole life on the loop it was accepted onto, so that nothing of one session is ever
// touched by two threads; what the loops share (the places, the metrics, the inbox) is
// safe from any thread.
//
// A loop's terminals are taken at the pace of a WakePace (TerminalWatch): one that carries at
// least PACED_FROM sessions and finds them ready again within WAKE_PACE of its last take is
// busy, and lets WAKE_PACE pass before it takes them again, so that each take serves every
// session that became ready meanwhile rather than one or two, and each session's output of
// the pause goes out in one send rather than one per program step; its sockets, and the
// output of a session that has just been given input, it answers at once all the same. A
// loop with fewer sessions (which cannot keep it busy) takes every terminal at once.
class EventLoops {
 public:
  // 50 takes a second: a caller's screen, refreshed 50 or 60 times a second, shows no more,
  // and the title's sliding prompt (a step every 9 ms) goes out about two steps a send. The
  // sends are what a busy loop spends most on; a shorter pace sends nearly one a step.
  static constexpr std::chrono::microseconds WAKE_PACE{20000};
  static constexpr std::size_t PACED_FROM = 16;

  // `count` loops, at least one.
  explicit EventLoops(std::size_t count);
  ~EventLoops();
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;

  std::size_t size() const { return loops_.size(); }
  boost::asio::io_context& main() { return loops_.front()->io; }
  boost::asio::io_context& at(std::size_t loop) { return loops_[loop]->io; }

  // The loop for the next connection (LoopPlacement: the loops filled in order); only from
  // the main loop.
  std::size_t next();
  // The loop whose io_context runs `executor`'s handlers, if it is one of these.
  std::optional<std::size_t> loop_of(const boost::asio::any_io_executor& executor) const;
  // The loop's watch on its sessions' terminals; it goes before the loop, and whatever the
  // loop still holds then finds it gone.
  std::weak_ptr<TerminalWatch> terminal_watch(std::size_t loop) const {
    return loops_[loop]->watch;
  }

  // Runs every loop until stop(): the main one on this thread, each other on one of its own.
  void run();
  // Safe from any thread, and more than once.
  void stop();

 private:
  struct Loop {
    Loop() : watch(std::make_shared<TerminalWatch>(io, WAKE_PACE, PACED_FROM)) {}
    ~Loop() { watch.reset(); }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{
        io.get_executor()};
    std::shared_ptr<TerminalWatch> watch;
  };

  std::vector<std::unique_ptr<Loop>> loops_;
  LoopPlacement placement_;
};

}  // namespace vornapp_server
