#include "server/core/session_log.h"

#include <unistd.h>

#include <ctime>

#include "posix/full_write.h"

namespace vornapp_server {

namespace {

// What follows the time in every line: the instance tag and a blank, once set.
std::string& line_prefix() {
  static std::string prefix;
  return prefix;
}

}  // namespace

std::string utc_stamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return stamp;
}

void set_log_instance(std::string_view instance) {
  line_prefix() = instance.empty() ? std::string() : std::string(instance) + " ";
}

void log_line(std::string_view text, std::chrono::system_clock::time_point when) {
  // One write, so that lines never interleave with another writer's.
  const std::string line = utc_stamp(when) + " " + line_prefix() + std::string(text) + "\n";
  (void)vornapp_posix::write_all(STDERR_FILENO, line);
}

}  // namespace vornapp_server
