#include "platform/files/new_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

#include "platform/emergency_removal.h"
#include "platform/files/file_errors.h"
#include "platform/files/stale_temporaries.h"
#include "platform/files/temporary_name.h"
#include "platform/signal_ignored.h"
#include "posix/full_write.h"
#include "posix/unique_fd.h"

namespace vornapp {

namespace {

// Temporary names tried, each new, while the one before is taken.
constexpr int ATTEMPTS = 8;

// A temporary name beside the file's place. It is kept for the emergency removal from just
// before the file may take it until the file has left it, and removed on the way out if the
// file still has it.
class TemporaryEntry {
 public:
  TemporaryEntry(int directory, const std::string& name)
      : directory_(directory), name_(temporary_name(name)) {}
  ~TemporaryEntry() {
    if (taken_) remove_or_empty(directory_, name_.c_str());
    if (kept_) clear_emergency_removal();
  }
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;

  // Before the file may take the name; false when it cannot be kept.
  bool keep() {
    kept_ = keep_for_emergency_removal(directory_, name_.c_str());
    return kept_;
  }
  void taken() { taken_ = true; }
  // The file has left the name for its place.
  void left() {
    taken_ = false;
    clear_emergency_removal();
    kept_ = false;
  }
  const char* name() const { return name_.c_str(); }

 private:
  int directory_;
  std::string name_;
  bool kept_ = false;
  bool taken_ = false;
};

// Whether `directory` lets entries be made but never renamed or removed (append-only or
// immutable, as chattr sets it): a new file could not take its place there and would stay
// behind, so none is made. False where the file system has no such flags.
bool keeps_every_entry(int directory) {
  vornapp_posix::UniqueFd current;
  if (directory == AT_FDCWD) {
    current = vornapp_posix::UniqueFd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return false;
    directory = current.get();
  }
  int flags = 0;
  return ::ioctl(directory, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

FileReplacement creation_failure(int error) {
  if (out_of_descriptors(error)) return FileReplacement::no_handle_left;
  // No inode, or no block for one more directory entry.
  if (out_of_room(error)) return FileReplacement::no_directory_room;
  return FileReplacement::access_denied;
}

FileReplacement naming_failure(int error) {
  if (out_of_room(error) || error == EMLINK) return FileReplacement::no_directory_room;
  return FileReplacement::access_denied;
}

bool write_and_sync(int descriptor, std::string_view content) {
  // A write past the file-size limit fails with EFBIG instead of killing the program.
  const SignalIgnored file_size_signal_ignored(SIGXFSZ);
  return vornapp_posix::write_all(descriptor, content) && ::fsync(descriptor) == 0;
}

// Makes the rename itself last. Nothing can be undone by then, and the file is in place,
// so a directory that cannot be synced (or opened for it) is no failure of the write.
void sync_directory(int directory) {
  if (directory != AT_FDCWD) {
    ::fsync(directory);
    return;
  }
  const vornapp_posix::UniqueFd current(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.valid()) ::fsync(current.get());
}

FileReplacement move_into_place(TemporaryEntry& entry, int directory, const std::string& name) {
  if (::renameat(directory, entry.name(), directory, name.c_str()) != 0) {
    return naming_failure(errno);
  }
  entry.left();
  sync_directory(directory);
  return FileReplacement::done;
}

// Gives the unnamed file `file` the name `name` in `directory`: through its /proc link, or
// where /proc is missing by the descriptor itself (which needs a capability). 0, or the
// error; ENOENT when neither way can name it.
int name_unnamed_file(int file, int directory, const char* name) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", file);
  if (::linkat(AT_FDCWD, link, directory, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  if (::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// The file written without a name, then named; none when this file system or this process
// cannot make or name an unnamed file, so that the caller makes a named one instead.
std::optional<FileReplacement> put_unnamed_file(int directory, const std::string& name,
                                                std::string_view content) {
  vornapp_posix::UniqueFd file(
      ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666));
  if (!file.valid()) {
    // A file system without unnamed files, or a kernel that knows none.
    if (errno == EOPNOTSUPP || errno == EISDIR) return std::nullopt;
    return creation_failure(errno);
  }
  if (!write_and_sync(file.get(), content)) return FileReplacement::disk_full;

  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    TemporaryEntry entry(directory, name);
    if (!entry.keep()) return FileReplacement::access_denied;
    const int error = name_unnamed_file(file.get(), directory, entry.name());
    if (error == EEXIST) continue;
    if (error == ENOENT) return std::nullopt;
    if (error != 0) return naming_failure(error);
    entry.taken();
    if (!file.close()) return FileReplacement::disk_full;
    return move_into_place(entry, directory, name);
  }
  return FileReplacement::access_denied;
}

FileReplacement put_named_file(int directory, const std::string& name, std::string_view content) {
  constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    TemporaryEntry entry(directory, name);
    if (!entry.keep()) return FileReplacement::access_denied;
    vornapp_posix::UniqueFd file(::openat(directory, entry.name(), CREATE_FLAGS, 0666));
    if (!file.valid()) {
      if (errno == EEXIST) continue;
      return creation_failure(errno);
    }
    entry.taken();
    if (!write_and_sync(file.get(), content) || !file.close()) return FileReplacement::disk_full;
    return move_into_place(entry, directory, name);
  }
  return FileReplacement::access_denied;
}

}  // namespace

FileReplacement put_new_file_in_place(int directory, const std::string& name,
                                      std::string_view content, NewFileWay way) {
  if (!clear_stale_temporaries(directory, name)) return FileReplacement::access_denied;
  if (keeps_every_entry(directory)) return FileReplacement::access_denied;
  if (way == NewFileWay::unnamed_where_possible) {
    if (const std::optional<FileReplacement> put = put_unnamed_file(directory, name, content)) {
      return *put;
    }
  }
  return put_named_file(directory, name, content);
}

}  // namespace vornapp
