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
  const int saved_errno = errno;
  (void)::unlinkat(kept_directory, kept_name, 0);
  kept = 0;
  errno = saved_errno;
}

}  // namespace vornapp
