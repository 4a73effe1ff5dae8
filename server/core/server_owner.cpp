/*
 * Turns a server process into a directory name and back, and judges whether the process behind
 * such a name still runs. this_server gathers the identity of the calling process from /proc,
 * run_directory_name joins its four parts with dots, and owner_of_run_directory accepts a name
 * only if each part passes its own check. owner_state then compares a parsed owner with this
 * server and looks the process up only when instance and boot agree. Nothing is cached, so each
 * lookup reads /proc again.
 */
#include "server/core/server_owner.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "server/core/instance_tag.h"

namespace vornapp_server {

namespace {

constexpr std::string_view RUN_DIRECTORY_PREFIX = "vornapp-server.";
// The fields of /proc/PID/stat after the command's closing parenthesis: the state is the
// first (field 3), the start time the twentieth (field 22).
constexpr std::size_t STATE_FIELD = 0;
constexpr std::size_t START_FIELD = 19;

// The whole text must be the number: "12x", an empty text and a value too large for the type all
// give none.
template <typename Number>
std::optional<Number> number_of(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "a..b" gives three and an empty text gives one. The parts are views
// into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string_view::npos ? next : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// Refusing everything but lower-case hex digits and '-' also keeps out '.', which separates the
// parts of a run directory's name.
bool plain_boot_id(std::string_view boot) {
  if (boot.empty()) return false;
  for (const char character : boot) {
    const bool hex =
        (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
    if (!hex && character != '-') return false;
  }
  return true;
}

std::string boot_id() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string boot;
  // A failed open or read leaves `boot` empty, which the check below turns into the throw.
  std::getline(file, boot);
  if (!plain_boot_id(boot)) throw std::runtime_error("cannot read the boot id from /proc");
  return boot;
}

// The fields after the command of /proc/PID/stat; none when the process is not there.
std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream content;
  content << file.rdbuf();
  const std::string text = content.str();
  // The command may itself contain blanks and parentheses, so only the last ')' surely ends it: in
  // "7 (a) b) S 1" the fields start at S.
  const std::size_t close = text.rfind(')');
  if (!file || close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

std::optional<unsigned long long> process_start_time(pid_t pid) {
  const std::optional<std::vector<std::string>> fields = stat_fields(pid);
  if (!fields || fields->size() <= START_FIELD) return std::nullopt;
  const std::string& state = (*fields)[STATE_FIELD];
  // A zombie keeps its /proc entry until its parent reaps it, so the entry alone does not prove
  // that the process runs.
  if (state == "Z" || state == "X") return std::nullopt;
  return number_of<unsigned long long>((*fields)[START_FIELD]);
}

ServerOwner this_server(const std::string& instance) {
  const std::optional<unsigned long long> start = process_start_time(::getpid());
  if (!start) throw std::runtime_error("cannot read this process's start time from /proc");
  return {instance, boot_id(), ::getpid(), *start};
}

std::string run_directory_name(const ServerOwner& owner) {
  return std::string(RUN_DIRECTORY_PREFIX) + owner.instance + "." + owner.boot + "." +
         std::to_string(owner.pid) + "." + std::to_string(owner.start);
}

std::optional<ServerOwner> owner_of_run_directory(std::string_view name) {
  if (!name.starts_with(RUN_DIRECTORY_PREFIX)) return std::nullopt;
  name.remove_prefix(RUN_DIRECTORY_PREFIX.size());
  const std::vector<std::string_view> parts = split(name, '.');
  if (parts.size() != 4 || !instance_tag(parts[0]) || !plain_boot_id(parts[1])) {
    return std::nullopt;
  }
  const std::optional<pid_t> pid = number_of<pid_t>(parts[2]);
  const std::optional<unsigned long long> start = number_of<unsigned long long>(parts[3]);
  if (!pid || *pid <= 0 || !start) return std::nullopt;
  return ServerOwner{std::string(parts[0]), std::string(parts[1]), *pid, *start};
}

OwnerState owner_state(const ServerOwner& owner, const ServerOwner& self) {
  if (owner.instance != self.instance) return OwnerState::elsewhere;
  if (owner == self) return OwnerState::this_server;
  // This must come before the lookup: after a restart the same process number may belong to an
  // unrelated process.
  if (owner.boot != self.boot) return OwnerState::gone;
  // An empty start time equals no number, so an ended process counts as gone, and so does a reused
  // process number with another start time.
  return process_start_time(owner.pid) == owner.start ? OwnerState::running : OwnerState::gone;
}

}  // namespace vornapp_server
