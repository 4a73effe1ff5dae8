/*
 * Loops over write, dropping the bytes taken from the front, and polls only when the descriptor
 * would block.
 */
#include "posix/full_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vornapp_posix {

bool write_all(int fd, std::string_view bytes, int patience_ms) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      const int woken = ::poll(&ready, 1, patience_ms);
      if (woken == 0) {
        // A poll that times out sets no errno, so the caller is given one.
        errno = EAGAIN;
        return false;
      }
      // An interrupted poll retries the write, and any later poll gets the full patience again.
      if (woken < 0 && errno != EINTR) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vornapp_posix
