#include "platform/terminal/tty_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "posix/full_write.h"

namespace vornapp {

bool write_all_within(int fd, std::string_view bytes, int patience_ms) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const bool written_all = vornapp_posix::write_all(fd, bytes, patience_ms);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags);
  return written_all;
}

Nanoseconds steady_now() {
  return std::chrono::duration_cast<Nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

Readiness wait_for_input(int tty, int wakeup, std::optional<Nanoseconds> deadline) {
  pollfd fds[2] = {{tty, POLLIN, 0}, {wakeup, POLLIN, 0}};
  timespec timeout{};
  timespec* limit = nullptr;
  if (deadline) {
    const Nanoseconds left = std::max(*deadline - steady_now(), Nanoseconds{0});
    timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    limit = &timeout;
  }
  Readiness readiness;
  const nfds_t count = wakeup >= 0 ? 2 : 1;
  const int ready = ::ppoll(fds, count, limit, nullptr);
  if (ready < 0) {
    // Any failure but a signal's interruption leaves nothing to wait on: as a hangup.
    (errno == EINTR ? readiness.interrupted : readiness.hangup) = true;
    return readiness;
  }
  if (ready == 0) return readiness;
  readiness.input = (fds[0].revents & POLLIN) != 0;
  readiness.hangup = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  readiness.wakeup = count == 2 && (fds[1].revents & POLLIN) != 0;
  return readiness;
}

bool read_available(int tty, std::string& into) {
  // One read a call: what does not fit stays in the terminal's own buffer until the next
  // wait, so a flood is taken a buffer at a time instead of whole into memory.
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(tty, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      return true;  // nothing more to read now (non-blocking, or VMIN 0 and VTIME 0)
    }
    if (errno != EINTR) return false;
  }
}

void drain(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace vornapp
