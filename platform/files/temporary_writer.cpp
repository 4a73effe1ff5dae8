#include "platform/files/temporary_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"

namespace vornapp {

namespace {

// The most of a file of /proc that is read: each one read here is far shorter.
constexpr std::size_t SMALL_FILE_LIMIT = 4096;

// A small file of /proc, whole; none if it cannot be read.
std::optional<std::string> read_small_file(const char* path) {
  const vornapp_posix::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text;
  char buffer[512];
  while (text.size() <= SMALL_FILE_LIMIT) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return text;
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// When `process` started, from /proc; none if it cannot be read (no such process, or one
// that this process may not see).
std::optional<unsigned long long> start_of(long process) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", process);
  const std::optional<std::string> stat = read_small_file(path);
  if (!stat) return std::nullopt;
  // The command's name, in brackets, may hold blanks and brackets itself: the fields are
  // counted from its last bracket on. The start is the 20th field after it.
  const std::size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view fields = std::string_view(*stat).substr(name_end + 1);
  for (int field = 1; field < 20; ++field) {
    const std::size_t blank = fields.find(' ', fields.find_first_not_of(' '));
    if (blank == std::string_view::npos) return std::nullopt;
    fields.remove_prefix(blank);
  }
  fields.remove_prefix(std::min(fields.find_first_not_of(' '), fields.size()));
  unsigned long long started = 0;
  const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), started);
  if (error != std::errc{} || end == fields.data()) return std::nullopt;
  return started;
}

// The namespace `kind` of this process, as /proc names it ("pid:[4026531836]"); empty if it
// cannot be read.
std::string name_space(const char* kind) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/ns/%s", kind);
  char name[64];
  const ssize_t length = ::readlink(path, name, sizeof name);
  return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}

// This boot of this machine and the namespaces that process numbers and start times are
// counted in (a kernel without time namespaces has none to tell), hashed into one number
// (64-bit FNV-1a); 0 when the boot or the process namespace cannot be learnt.
std::uint64_t this_machine() {
  const std::optional<std::string> boot = read_small_file("/proc/sys/kernel/random/boot_id");
  const std::string processes = name_space("pid");
  if (!boot || boot->empty() || processes.empty()) return 0;
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const std::string& part : {*boot, processes, name_space("time")}) {
    for (const char byte : part) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
    hash = (hash ^ '/') * 0x100000001b3;
  }
  return hash == 0 ? 1 : hash;
}

}  // namespace

TemporaryWriter this_writer() {
  // Learnt once a process (the program writes from one thread); a child made by fork learns
  // its own.
  static TemporaryWriter known;
  const long process = ::getpid();
  if (known.process != process) {
    known.process = process;
    known.started = start_of(process).value_or(0);
    known.machine = this_machine();
  }
  return known;
}

bool has_ended(const TemporaryWriter& writer) {
  const TemporaryWriter self = this_writer();
  if (self.machine == 0 || writer.machine != self.machine || writer.started == 0 ||
      writer.process <= 0) {
    return false;
  }
  // A process that this one may not signal, or that /proc hides from it, is there all the same.
  if (::kill(static_cast<pid_t>(writer.process), 0) != 0 && errno == ESRCH) return true;
  const std::optional<unsigned long long> started = start_of(writer.process);
  return started && *started != writer.started;
}

}  // namespace vornapp
