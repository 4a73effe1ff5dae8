#include "server/core/terminal_watch.h"

#include <sys/epoll.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace vornapp_server {

namespace {

// Terminals taken from the epoll at one time; more wait for the next round.
constexpr int READY_AT_ONCE = 256;

int new_epoll() {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
  return epoll;
}

}  // namespace

TerminalWatch::TerminalWatch(boost::asio::io_context& io) : epoll_(io, new_epoll()) {
  wait();
}

std::uint64_t TerminalWatch::watch(int terminal, std::function<void(Change)> changed) {
  const std::uint64_t watched = next_++;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  event.data.u64 = watched;
  if (::epoll_ctl(epoll_.native_handle(), EPOLL_CTL_ADD, terminal, &event) != 0) {
    throw std::system_error(errno, std::generic_category(), "epoll_ctl");
  }
  watched_.emplace(watched, std::move(changed));
  return watched;
}

void TerminalWatch::forget(std::uint64_t watched, int terminal) {
  if (watched_.erase(watched) == 0) return;
  ::epoll_ctl(epoll_.native_handle(), EPOLL_CTL_DEL, terminal, nullptr);
}

void TerminalWatch::wait() {
  epoll_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                    [this](const boost::system::error_code& error) {
                      if (error) return;  // the loop is going
                      take_ready();
                      wait();
                    });
}

void TerminalWatch::take_ready() {
  std::array<epoll_event, READY_AT_ONCE> ready{};
  int count = 0;
  do {
    count = ::epoll_wait(epoll_.native_handle(), ready.data(), READY_AT_ONCE, 0);
  } while (count < 0 && errno == EINTR);
  for (int at = 0; at < count; ++at) {
    // A session told earlier in this round may have forgotten its terminal.
    const epoll_event& event = ready[static_cast<std::size_t>(at)];
    const auto found = watched_.find(event.data.u64);
    if (found == watched_.end()) continue;
    const std::function<void(Change)> changed = found->second;  // it may forget itself
    changed((event.events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) != 0 ? Change::hung_up
                                                                     : Change::ready);
  }
}

}  // namespace vornapp_server
