#include "platform/emergency_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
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

constexpr unsigned WANTED = STATX_TYPE | STATX_NLINK | STATX_UID | STATX_INO | STATX_MNT_ID;

// Whether `file` (as statx saw it) may be a file this program made in `folder`: a regular file
// with one link, this process's user's, on the folder's file system and mount, and no mount's
// root. A kernel that cannot tell the mount is judged by the file system alone.
bool may_be_own_file(const struct statx& file, const struct statx& folder) {
  if ((file.stx_mask & (STATX_TYPE | STATX_NLINK | STATX_UID)) !=
      (STATX_TYPE | STATX_NLINK | STATX_UID)) {
    return false;
  }
  if (!S_ISREG(file.stx_mode) || file.stx_nlink != 1 || file.stx_uid != ::geteuid()) return false;
  if (file.stx_dev_major != folder.stx_dev_major || file.stx_dev_minor != folder.stx_dev_minor) {
    return false;
  }
  if ((file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return false;
  }
  return (file.stx_mask & folder.stx_mask & STATX_MNT_ID) == 0 ||
         file.stx_mnt_id == folder.stx_mnt_id;
}

// Empties `name` in `directory` where it is a file this program may have made (may_be_own_file),
// judged before it is opened (so that no device or fifo is opened) and again on the descriptor
// (the name may have been taken meanwhile); true when emptied.
bool empty_own_file(int directory, const char* name) {
  struct statx folder {};
  struct statx named {};
  if (::statx(directory, ".", 0, WANTED, &folder) != 0 ||
      ::statx(directory, name, AT_SYMLINK_NOFOLLOW, WANTED, &named) != 0 ||
      !may_be_own_file(named, folder)) {
    return false;
  }
  constexpr int EMPTYING = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int file = ::openat(directory, name, EMPTYING);
  if (file < 0) return false;
  struct statx opened {};
  const bool own = ::statx(file, "", AT_EMPTY_PATH, WANTED, &opened) == 0 &&
                   may_be_own_file(opened, folder) && opened.stx_ino == named.stx_ino;
  const bool emptied = own && ::ftruncate(file, 0) == 0;
  ::close(file);
  return emptied;
}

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

bool remove_or_empty(int directory, const char* name) {
  const int saved_errno = errno;
  bool cleared = ::unlinkat(directory, name, 0) == 0 || errno == ENOENT;
  if (!cleared) cleared = empty_own_file(directory, name);
  errno = saved_errno;
  return cleared;
}

}  // namespace vornapp
