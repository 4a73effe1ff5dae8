#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace vornapp::e2e {

// A file descriptor that poll() reports readable once process `pid` has ended, so that a
// wait for it needs neither a SIGCHLD handler nor a timed loop; -1 on failure. (Called
// through syscall: this C library's <sys/pidfd.h> lacks C++ linkage.)
inline int open_process_handle(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace vornapp::e2e
