#include "server/core/terminal_watch.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace vornapp_server {

namespace {

// Terminals taken from an epoll in one call; while a call fills it, another follows.
constexpr int READY_AT_ONCE = 256;
constexpr std::uint32_t WATCHED_FOR = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

int new_epoll() {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  return epoll;
}

int add(int epoll, int terminal, void* entry) {
  epoll_event event{};
  event.events = WATCHED_FOR;
  event.data.ptr = entry;
  return ::epoll_ctl(epoll, EPOLL_CTL_ADD, terminal, &event);
}

}  // namespace

TerminalWatch::TerminalWatch(boost::asio::io_context& io, std::chrono::microseconds pace,
                             std::size_t paced_from)
    : paced_epoll_(new_epoll()),
      paced_(io, paced_epoll_),
      answering_(io, new_epoll()),
      pause_(io),
      pace_(pace, paced_from) {
  wait_paced();
  wait_answering();
}

TerminalWatch::~TerminalWatch() {
  if (!paced_.is_open()) ::close(paced_epoll_);  // out of the reactor for a pause
}

std::uint64_t TerminalWatch::watch(int terminal, std::function<void(Change)> changed) {
  const std::uint64_t id = next_++;
  Watched& entry =
      watched_.emplace(id, Watched{terminal, false, false, std::move(changed)}).first->second;
  if (add(paced_epoll_, terminal, &entry) != 0) {
    const int error = errno;
    watched_.erase(id);
    throw std::system_error(error, std::generic_category(), "epoll_ctl");
  }
  count_.store(live(), std::memory_order_relaxed);
  ever_.fetch_add(1, std::memory_order_relaxed);
  return id;
}

void TerminalWatch::forget(std::uint64_t watched, int terminal) {
  const auto found = watched_.find(watched);
  if (found == watched_.end() || found->second.forgotten) return;
  const int epoll = found->second.answering ? answering_.native_handle() : paced_epoll_;
  ::epoll_ctl(epoll, EPOLL_CTL_DEL, terminal, nullptr);
  pace_.forget(watched);
  if (taking_) {
    found->second.forgotten = true;  // its own notice may be the one running
    forgotten_.push_back(watched);
  } else {
    watched_.erase(found);
  }
  count_.store(live(), std::memory_order_relaxed);
}

void TerminalWatch::answer_soon(std::uint64_t watched) {
  const auto found = watched_.find(watched);
  if (found == watched_.end() || found->second.forgotten) return;
  if (!pace_.answering(watched, WakePace::Clock::now()) || found->second.answering) return;
  if (move(found->second, true)) found->second.answering = true;
}

bool TerminalWatch::move(Watched& watched, bool to_answering) {
  const int from = to_answering ? paced_epoll_ : answering_.native_handle();
  const int to = to_answering ? answering_.native_handle() : paced_epoll_;
  // Added, the terminal is reported at once if it is ready already: nothing is missed.
  if (add(to, watched.terminal, &watched) != 0) return false;
  ::epoll_ctl(from, EPOLL_CTL_DEL, watched.terminal, nullptr);
  return true;
}

void TerminalWatch::pace_again(WakePace::Clock::time_point now) {
  for (const std::uint64_t id : pace_.take_ended(now)) {
    const auto found = watched_.find(id);
    if (found == watched_.end() || !found->second.answering) continue;
    if (move(found->second, false)) found->second.answering = false;
  }
}

// The reactor tells of an epoll that becomes ready only while it is waited on, so each
// wait follows a take that emptied it: what came before is taken, what comes after is told.
void TerminalWatch::wait_paced() {
  paced_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                    [this](const boost::system::error_code& error) {
                      if (!error) take_paced();  // an error: the loop is going
                    });
}

void TerminalWatch::take_paced() {
  const WakePace::Clock::time_point now = WakePace::Clock::now();
  const std::size_t taken = take(paced_epoll_);
  pace_again(now);
  const std::optional<WakePace::Clock::time_point> until =
      taken > 0 ? pace_.pause_after(now, live()) : std::nullopt;
  if (!until) {
    if (!paced_.is_open()) paced_.assign(paced_epoll_);  // not busy: back in the reactor
    wait_paced();
    return;
  }
  // Busy: what becomes ready meanwhile is taken together after the pause. The epoll is out
  // of the reactor while the loop stays busy: in it, each terminal that became ready would
  // wake the loop, and each time it joins the reactor again the kernel checks the nested
  // epolls for loops. After a pause the take needs no wait: something is ready, or the loop
  // is no longer busy.
  if (paced_.is_open()) paced_.release();
  pause_.expires_at(*until);
  pause_.async_wait([this](const boost::system::error_code& error) {
    if (!error) take_paced();
  });
}

void TerminalWatch::wait_answering() {
  answering_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                        [this](const boost::system::error_code& error) {
                          if (error) return;
                          take(answering_.native_handle());
                          pace_again(WakePace::Clock::now());
                          wait_answering();
                        });
}

std::size_t TerminalWatch::take(int epoll) {
  std::array<epoll_event, READY_AT_ONCE> ready{};
  std::size_t taken = 0;
  int count = 0;
  taking_ = true;
  do {
    do {
      count = ::epoll_wait(epoll, ready.data(), READY_AT_ONCE, 0);
    } while (count < 0 && errno == EINTR);
    for (int at = 0; at < count; ++at) {
      const epoll_event& event = ready[static_cast<std::size_t>(at)];
      Watched& watched = *static_cast<Watched*>(event.data.ptr);
      // A session told earlier in this take may have forgotten its terminal.
      if (watched.forgotten) continue;
      watched.changed((event.events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) != 0 ? Change::hung_up
                                                                               : Change::ready);
    }
    taken += count > 0 ? static_cast<std::size_t>(count) : 0;
  } while (count == READY_AT_ONCE);
  taking_ = false;
  for (const std::uint64_t id : forgotten_) watched_.erase(id);
  forgotten_.clear();
  return taken;
}

}  // namespace vornapp_server
