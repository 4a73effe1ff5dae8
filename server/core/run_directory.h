#pragma once

#include <filesystem>

#include "server/core/server_owner.h"

namespace vornapp_server {

// This server run's own directory under --sessions, named for its owner
// (run_directory_name): the sessions' directories are made in it, and its "pending" folder
// keeps the applications the inbox could not take yet. Both are private (mode 0700). When
// it goes, it is removed if nothing is left in it; what is left (an application still kept)
// stays for the next start to deliver.
class RunDirectory {
 public:
  // Throws std::system_error, with the cause, when it cannot be made.
  RunDirectory(const std::filesystem::path& sessions, const ServerOwner& owner);
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path pending() const { return path_ / PENDING; }

  static constexpr const char* PENDING = "pending";

 private:
  std::filesystem::path path_;
};

}  // namespace vornapp_server
