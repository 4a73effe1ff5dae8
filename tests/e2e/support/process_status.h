#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace vornapp::e2e {

// The resident memory of a running process, from /proc/PID/status (VmRSS).
std::optional<long> resident_kilobytes(pid_t pid);

// The CPU time (user and system) a process's main thread has used so far: from
// /proc/PID/schedstat to the nanosecond, else from /proc/PID/stat in clock ticks.
std::optional<std::chrono::nanoseconds> cpu_time(pid_t pid);

}  // namespace vornapp::e2e
