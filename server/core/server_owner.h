#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vornapp_server {

// Which server run a directory under --sessions belongs to: its instance tag, the machine's
// boot, its process and that process's start time (so that a process number used again
// later is not taken for the same server). Several servers may share one sessions folder;
// only a run that is gone has its directories reclaimed.
struct ServerOwner {
  std::string instance;
  std::string boot;  // /proc/sys/kernel/random/boot_id
  pid_t pid = 0;
  unsigned long long start = 0;  // clock ticks after boot, from /proc/PID/stat

  bool operator==(const ServerOwner&) const = default;
};

// This process, as the server tagged `instance`. Throws std::runtime_error when /proc
// cannot tell.
ServerOwner this_server(const std::string& instance);

// The start time of the running process `pid`; none when there is no such process, or only
// its remains (a zombie).
std::optional<unsigned long long> process_start_time(pid_t pid);

// "vornapp-server.web1.f250b1f2-fc9a-44c9-9e10-d8ed3d8d447b.4711.195979": the run's own
// directory under --sessions. A tag holds no '.', so the name reads back unambiguously.
std::string run_directory_name(const ServerOwner& owner);
std::optional<ServerOwner> owner_of_run_directory(std::string_view name);

enum class OwnerState {
  this_server,
  running,    // another server, still running
  gone,       // its process has ended, or the machine has restarted since
  elsewhere,  // another instance tag: a server this one cannot see, left alone
};

OwnerState owner_state(const ServerOwner& owner, const ServerOwner& self);

}  // namespace vornapp_server
