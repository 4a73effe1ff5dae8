#pragma once

#include <csignal>

namespace vornapp {

// While it lives, a write past the file-size limit fails with EFBIG instead of killing the
// program with SIGXFSZ; the earlier handling comes back afterwards.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace vornapp
