#include "platform/terminal/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornapp {

void occupy_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // A new descriptor takes the lowest free number: this one, as those below are open.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;  // nothing to put there
    if (null != fd) {
      ::close(null);
      return;
    }
  }
}

}  // namespace vornapp
