#include "forms/application_file.h"

#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "forms/application_file_name.h"

namespace vornapp {

namespace {

using Result = ApplicationFileResult;

constexpr std::string_view LINE_END = "\r\n";

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }

  bool valid() const { return descriptor_ >= 0; }
  int get() const { return descriptor_; }
  // Closes it now; false when the close reports an error (a write that failed late).
  bool close() { return ::close(std::exchange(descriptor_, -1)) == 0; }

 private:
  int descriptor_;
};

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

// While it lives, a write past the file-size limit fails with EFBIG instead of killing the
// program with SIGXFSZ; the earlier handling comes back afterwards.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previous_);
  }
  ~FileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &previous_, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE;
}
bool out_of_room(int error) {
  return error == ENOSPC || error == EDQUOT;
}

std::string file_content(std::string_view form_number, std::string_view title,
                         std::span<const std::string> answers) {
  std::size_t size = form_number.size() + title.size() + 2 * LINE_END.size();
  for (const std::string& answer : answers) size += answer.size() + LINE_END.size();
  std::string content;
  content.reserve(size);
  const auto add_line = [&content](std::string_view line) {
    content += line;
    content += LINE_END;
  };
  add_line(form_number);
  add_line(title);
  for (const std::string& answer : answers) add_line(answer);
  return content;
}

// Why an existing file of that name may not be replaced, if it may not: it is a directory
// or anything but a plain file, it is read-only (no write permission bit, which root would
// otherwise pass over), or another program holds a lock on it.
std::optional<Result> refusal_to_replace(int directory, const std::string& name) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, 0) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return Result::path_file_access_error;
  }
  if (!S_ISREG(status.st_mode)) return Result::path_file_access_error;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      ::faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return Result::path_file_access_error;
  }

  constexpr int PROBE_FLAGS = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Descriptor existing(::openat(directory, name.c_str(), O_RDONLY | PROBE_FLAGS));
  if (!existing.valid() && errno == EACCES) {
    existing = Descriptor(::openat(directory, name.c_str(), O_WRONLY | PROBE_FLAGS));
  }
  if (!existing.valid()) {
    if (out_of_descriptors(errno)) return Result::too_many_files;
    if (errno == EWOULDBLOCK) return Result::permission_denied;  // a lease held elsewhere
    return Result::path_file_access_error;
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
  if (probe.l_type != F_UNLCK) return Result::permission_denied;
  // Whole-file locks are a separate kind: try one, which goes with the descriptor.
  if (::flock(existing.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return Result::permission_denied;
  }
  return std::nullopt;
}

// A name beside the application file that no application file can have (those never begin
// with a dot) and that no other run is likely to pick at the same moment.
std::string temporary_name(const std::string& name) {
  static unsigned counter = 0;
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld-%u-%016llx", static_cast<long>(::getpid()), counter++,
                static_cast<unsigned long long>(random));
  return "." + name + suffix;
}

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

std::string_view message_of(ApplicationFileResult result) {
  switch (result) {
    case Result::written:
      return "";
    case Result::bad_file_name:
      return "Bad file name";
    case Result::path_file_access_error:
      return "Path/File access error";
    case Result::permission_denied:
      return "Permission denied";
    case Result::too_many_files:
      return "Too many files";
    case Result::disk_full:
      return "Disk full";
  }
  return "";
}

ApplicationFileResult write_application_file_in(int directory, std::string_view form_number,
                                                std::string_view title, std::string_view handle,
                                                std::span<const std::string> answers) {
  const std::optional<std::string> name = application_file_name(handle);
  if (!name) return Result::bad_file_name;
  if (const std::optional<Result> refusal = refusal_to_replace(directory, *name)) {
    return *refusal;
  }

  constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
  constexpr int ATTEMPTS = 8;
  Temporary temporary{directory, {}};
  Descriptor file;
  for (int attempt = 0; attempt < ATTEMPTS && !file.valid(); ++attempt) {
    temporary.name = temporary_name(*name);
    file = Descriptor(::openat(directory, temporary.name.c_str(), CREATE_FLAGS, 0666));
    if (!file.valid() && errno != EEXIST) break;
  }
  if (!file.valid()) {
    // No descriptor, or no inode or block for one more directory entry.
    if (out_of_descriptors(errno) || out_of_room(errno)) return Result::too_many_files;
    return Result::path_file_access_error;
  }
  temporary.to_remove = true;

  {
    const FileSizeSignalIgnored file_size_signal_ignored;
    if (!write_all(file.get(), file_content(form_number, title, answers))) {
      return Result::disk_full;
    }
  }
  if (::fsync(file.get()) != 0 || !file.close()) return Result::disk_full;

  if (::renameat(directory, temporary.name.c_str(), directory, name->c_str()) != 0) {
    if (out_of_room(errno) || errno == EMLINK) return Result::too_many_files;
    return Result::path_file_access_error;
  }
  temporary.to_remove = false;
  sync_directory(directory);
  return Result::written;
}

void write_application_file(Console& console, std::string_view form_number, std::string_view title,
                            std::string_view handle, std::span<const std::string> answers) {
  const ApplicationFileResult result =
      write_application_file_in(AT_FDCWD, form_number, title, handle, answers);
  if (result != ApplicationFileResult::written) console.fatal_error(message_of(result));
}

}  // namespace vornapp
