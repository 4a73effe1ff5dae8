/*
 * Copies between descriptors in blocks of up to 8192 bytes, and builds on that a copy to a new
 * file that carries the system's error back to the caller.
 */
#include "server/core/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/full_write.h"
#include "posix/unique_fd.h"

namespace vornapp_server {

bool copy_bytes(int from, int to) {
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    // A signal before any data came is no failure; the read is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!vornapp_posix::write_all(to, {buffer, static_cast<std::size_t>(got)})) return false;
  }
}

std::error_code copy_to_new_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  const vornapp_posix::UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!source.valid() || ::fstat(source.get(), &status) != 0) {
    return {errno, std::generic_category()};
  }
  // O_EXCL makes the open fail on an existing name, so the unlink below can only concern a file
  // created here.
  const vornapp_posix::UniqueFd copy(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777));
  if (!copy.valid()) return {errno, std::generic_category()};
  if (!copy_bytes(source.get(), copy.get())) {
    // Taken before the unlink, which may overwrite errno.
    const std::error_code cause(errno, std::generic_category());
    ::unlink(to.c_str());
    return cause;
  }
  return {};
}

}  // namespace vornapp_server
