/*
 * Ignores SIGXFSZ for the guard's lifetime; the action is process-wide, so overlapping guards must
 * end in reverse order.
 */
#include "platform/files/file_size_signal_guard.h"

namespace vornapp {

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  ::sigaction(SIGXFSZ, &previous_, nullptr);
}

}  // namespace vornapp
