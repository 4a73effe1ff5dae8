#pragma once

#include "posix/unique_fd.h"

namespace vornapp_posix {

// The pipe through which a child between fork and exec tells why its exec failed. Both ends
// are close-on-exec, so a successful exec closes the child's copy and the parent reads an
// end of file.
class ExecReport {
 public:
  // valid() is false, with errno telling why, when the pipe cannot be made.
  ExecReport();
  bool valid() const { return read_end_.valid(); }

  // In the child, after a failed exec: sends `error`. Async-signal-safe.
  void tell(int error) const;
  // In the parent, after the fork: closes the child's end and waits for the child's word.
  // 0 when the program was started; else the error the child told (ENOEXEC for a word cut
  // short).
  int outcome();

 private:
  UniqueFd read_end_;
  UniqueFd write_end_;
};

}  // namespace vornapp_posix
