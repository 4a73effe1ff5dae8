#include "server/core/run_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vornapp_server {

RunDirectory::RunDirectory(const std::filesystem::path& sessions, const ServerOwner& owner)
    : path_(sessions / run_directory_name(owner)) {
  if (::mkdir(path_.c_str(), 0700) != 0) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + path_.string());
  }
  if (::mkdir(pending().c_str(), 0700) != 0) {
    const int cause = errno;
    ::rmdir(path_.c_str());
    throw std::system_error(cause, std::generic_category(), "mkdir " + pending().string());
  }
}

RunDirectory::~RunDirectory() {
  // rmdir removes only what is empty: an application still kept is never lost here.
  ::rmdir(pending().c_str());
  ::rmdir(path_.c_str());
}

}  // namespace vornapp_server
