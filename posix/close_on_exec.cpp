/*
 * Tries one close_range call first and loops with fcntl only if that fails.
 */
#include "posix/close_on_exec.h"

#include <fcntl.h>
#include <unistd.h>

namespace vornapp_posix {

void close_on_exec_from(int first, int limit) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Numbers that are not open merely fail here.
  for (int descriptor = first; descriptor < limit; ++descriptor) {
    (void)::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  }
}

}  // namespace vornapp_posix
