#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornapp_server {

// The unprivileged user a server started as root runs as (--user), with its group.
struct RunAs {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Whom to run as. Started as root: `user`, which must name a user other than root (no
// session ever runs as root); without it the server refuses to start. Not started as root:
// no one, and a `user` given must be the user already running. Throws std::runtime_error
// with the operator's message.
std::optional<RunAs> user_to_run_as(std::string_view user);

// Makes `path` and every missing folder above it (mode 0700), each owned by `user`, so that
// the server can still use them once it has dropped to that user; folders that exist are
// left as they are. Throws std::system_error with the cause.
void make_directories_for(const std::filesystem::path& path, const RunAs& user);

// Becomes `user` for good: its group alone (no supplementary groups), then its user, checked
// by trying to become root again. Throws std::system_error with the cause.
void drop_privileges(const RunAs& user);

}  // namespace vornapp_server
