/*
 * Carries an exec error from child to parent as one raw int, with end of file meaning success.
 */
#include "posix/exec_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornapp_posix {

ExecReport::ExecReport() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  read_end_.reset(ends[0]);
  write_end_.reset(ends[1]);
}

void ExecReport::tell(int error) const {
  (void)!::write(write_end_.get(), &error, sizeof error);
}

int ExecReport::outcome() {
  // The parent's own write end must go first, or the read would never reach end of file.
  write_end_.reset();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(read_end_.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  read_end_.reset();
  if (got == 0) return 0;
  return got == static_cast<ssize_t>(sizeof error) && error != 0 ? error : ENOEXEC;
}

}  // namespace vornapp_posix
