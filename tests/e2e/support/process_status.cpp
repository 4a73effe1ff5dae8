#include "tests/e2e/support/process_status.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vornapp::e2e {

std::optional<long> resident_kilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

namespace {

// The time the process has been on a CPU, to the nanosecond, where the kernel keeps it.
std::optional<std::chrono::nanoseconds> scheduled_time(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  long long on_cpu = 0;
  if (!(schedstat >> on_cpu)) return std::nullopt;
  return std::chrono::nanoseconds(on_cpu);
}

}  // namespace

std::optional<std::chrono::nanoseconds> cpu_time(pid_t pid) {
  if (const std::optional<std::chrono::nanoseconds> exact = scheduled_time(pid)) return exact;
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(stat_file, stat)) return std::nullopt;
  // The command name (field 2) may hold blanks; the fields after it start past its ')'.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  long long user_ticks = 0;
  long long system_ticks = 0;
  // Fields 3-13 come first; utime and stime are fields 14 and 15.
  for (int number = 3; number <= 13; ++number) fields >> field;
  if (!(fields >> user_ticks >> system_ticks)) return std::nullopt;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  return std::chrono::nanoseconds((user_ticks + system_ticks) * 1'000'000'000LL / ticks_per_second);
}

}  // namespace vornapp::e2e
