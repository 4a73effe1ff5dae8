#include "platform/files/replacement_refusal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_errors.h"
#include "posix/unique_fd.h"

namespace vornapp {

std::optional<FileReplacement> refusal_to_replace(int directory, const std::string& name) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, 0) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return FileReplacement::access_denied;
  }
  if (!S_ISREG(status.st_mode)) return FileReplacement::access_denied;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      ::faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return FileReplacement::access_denied;
  }

  constexpr int PROBE_FLAGS = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  vornapp_posix::UniqueFd existing(::openat(directory, name.c_str(), O_RDONLY | PROBE_FLAGS));
  if (!existing.valid() && errno == EACCES) {
    existing = vornapp_posix::UniqueFd(::openat(directory, name.c_str(), O_WRONLY | PROBE_FLAGS));
  }
  if (!existing.valid()) {
    if (out_of_descriptors(errno)) return FileReplacement::no_handle_left;
    if (errno == EWOULDBLOCK) return FileReplacement::sharing_violation;  // a lease elsewhere
    return FileReplacement::access_denied;
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // An open file description's probe sees the record locks of every other holder, this
  // process's own included; the older probe, where that is missing, sees other processes'.
  if (::fcntl(existing.get(), F_OFD_GETLK, &probe) != 0) {
    probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(existing.get(), F_GETLK, &probe) != 0) probe.l_type = F_UNLCK;
  }
  if (probe.l_type != F_UNLCK) return FileReplacement::sharing_violation;
  // Whole-file locks are a separate kind: try one, which goes with the descriptor.
  if (::flock(existing.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return FileReplacement::sharing_violation;
  }
  return std::nullopt;
}

}  // namespace vornapp
