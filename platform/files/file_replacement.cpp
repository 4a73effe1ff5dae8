#include "platform/files/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/files/descriptor.h"
#include "platform/files/file_errors.h"
#include "platform/files/file_size_signal_guard.h"
#include "platform/files/replacement_refusal.h"
#include "platform/files/temporary_name.h"

namespace vornapp {

namespace {

// The temporary file's name, and whether the file is there to be removed on the way out
// (from its creation until it has been renamed into place).
struct Temporary {
  int directory;
  std::string name;
  bool to_remove = false;
  ~Temporary() {
    if (to_remove) ::unlinkat(directory, name.c_str(), 0);
  }
};

bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Makes the rename itself last. Nothing can be undone by then, and the file is in place,
// so a directory that cannot be synced (or opened for it) is no failure of the write.
void sync_directory(int directory) {
  if (directory != AT_FDCWD) {
    ::fsync(directory);
    return;
  }
  const Descriptor current(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.valid()) ::fsync(current.get());
}

}  // namespace

FileReplacement create_or_replace_file(int directory, const std::string& name,
                                       std::string_view content) {
  if (const std::optional<FileReplacement> refusal = refusal_to_replace(directory, name)) {
    return *refusal;
  }

  constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
  constexpr int ATTEMPTS = 8;
  Temporary temporary{directory, {}};
  Descriptor file;
  for (int attempt = 0; attempt < ATTEMPTS && !file.valid(); ++attempt) {
    temporary.name = temporary_name(name);
    file = Descriptor(::openat(directory, temporary.name.c_str(), CREATE_FLAGS, 0666));
    if (!file.valid() && errno != EEXIST) break;
  }
  if (!file.valid()) {
    if (out_of_descriptors(errno)) return FileReplacement::no_handle_left;
    if (out_of_room(errno)) return FileReplacement::no_directory_room;
    return FileReplacement::access_denied;
  }
  temporary.to_remove = true;

  {
    const FileSizeSignalIgnored file_size_signal_ignored;
    if (!write_all(file.get(), content)) return FileReplacement::disk_full;
  }
  if (::fsync(file.get()) != 0 || !file.close()) return FileReplacement::disk_full;

  if (::renameat(directory, temporary.name.c_str(), directory, name.c_str()) != 0) {
    if (out_of_room(errno) || errno == EMLINK) return FileReplacement::no_directory_room;
    return FileReplacement::access_denied;
  }
  temporary.to_remove = false;
  sync_directory(directory);
  return FileReplacement::done;
}

}  // namespace vornapp
