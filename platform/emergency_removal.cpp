#include "platform/emergency_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace vornapp {

namespace {

constexpr std::size_t NAME_ROOM = 256;  // a file name's longest, NAME_MAX, and its end

// Written only while `kept` is 0, so a handler never sees a name half copied.
char kept_name[NAME_ROOM];
int kept_directory = AT_FDCWD;
volatile sig_atomic_t kept = 0;

}  // namespace

bool keep_for_emergency_removal(int directory, const char* name) {
  kept = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t length = std::strlen(name);
  if (length >= NAME_ROOM) return false;
  std::memcpy(kept_name, name, length + 1);
  kept_directory = directory;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  kept = 1;
  return true;
}

void clear_emergency_removal() {
  kept = 0;
}

void emergency_removal() {
  if (!kept) return;
  remove_or_empty(kept_directory, kept_name);
  kept = 0;
}

void remove_or_empty(int directory, const char* name) {
  const int saved_errno = errno;
  if (::unlinkat(directory, name, 0) != 0 && errno != ENOENT) {
    // Without following a link or waiting on a device that may have taken the name since.
    constexpr int EMPTYING = O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int file = ::openat(directory, name, EMPTYING);
    if (file >= 0) ::close(file);
  }
  errno = saved_errno;
}

}  // namespace vornapp
