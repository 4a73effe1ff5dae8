// Loaded into the program under test (LD_PRELOAD) to stop it at one step of writing a file,
// so that a test can end it right there, as a slow disk would let a signal or a hangup
// arrive. Set in the program's environment:
//   VORNAPP_HOLD_AT=sync  holds it in the sync of a plain file's content;
//   VORNAPP_HOLD_AT=move  holds it just before a file is renamed into place;
//   VORNAPP_REFUSE_UNNAMED=1  makes every request for an unnamed file fail as on a file
//                             system that has none.
// Where it holds, it writes HOLD_NOTE to standard output (the terminal) and waits for a
// signal for ever.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// An operating system command that a terminal ignores.
constexpr char HOLD_NOTE[] = "\x1b]7777;vornapp-held\x07";

bool holds_at(const char* step) {
  const char* hold_at = std::getenv("VORNAPP_HOLD_AT");
  return hold_at != nullptr && std::strcmp(hold_at, step) == 0;
}

[[noreturn]] void hold() {
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, HOLD_NOTE, sizeof HOLD_NOTE - 1);
  for (;;) ::pause();
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool asks_unnamed(int flags) {
  return (flags & O_TMPFILE) == O_TMPFILE;
}

int open_at(const char* name, int directory, const char* path, int flags, mode_t mode) {
  if (asks_unnamed(flags) && std::getenv("VORNAPP_REFUSE_UNNAMED") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using OpenAt = int (*)(int, const char*, int, ...);
  return next<OpenAt>(name)(directory, path, flags, mode);
}

mode_t mode_argument(int flags, va_list arguments) {
  const bool has_mode = (flags & O_CREAT) != 0 || asks_unnamed(flags);
  return has_mode ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" {

int fsync(int descriptor) {
  struct stat status {};
  if (holds_at("sync") && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) hold();
  using Fsync = int (*)(int);
  return next<Fsync>("fsync")(descriptor);
}

int renameat(int old_directory, const char* old_path, int new_directory, const char* new_path) {
  if (holds_at("move")) hold();
  using RenameAt = int (*)(int, const char*, int, const char*);
  return next<RenameAt>("renameat")(old_directory, old_path, new_directory, new_path);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_at("openat", directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = mode_argument(flags, arguments);
  va_end(arguments);
  return open_at("openat64", directory, path, flags, mode);
}

}  // extern "C"
