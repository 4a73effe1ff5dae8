/*
 * Takes a server started as root to an unprivileged user. user_to_run_as settles who that is,
 * make_directories_for makes folders and gives them to that user, and drop_privileges gives root
 * up. The folders must come before the drop, as afterwards the process may no longer give files
 * away.
 */
#include "server/core/privilege_drop.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vornapp_server {

namespace fs = std::filesystem;

namespace {

// The entry's strings point into `buffer`, so the caller must keep it as long as it reads them.
std::optional<passwd> user_named(const std::string& name, std::vector<char>& buffer) {
  passwd entry{};
  passwd* found = nullptr;
  buffer.resize(16 * 1024);
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return entry;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::optional<RunAs> user_to_run_as(std::string_view user) {
  std::vector<char> buffer;
  const std::optional<passwd> entry =
      user.empty() ? std::nullopt : user_named(std::string(user), buffer);
  if (!user.empty() && !entry) throw std::runtime_error("no user " + std::string(user));
  // Without root there is nothing to drop, so the answer is none; naming the user it already runs
  // as is accepted.
  if (::geteuid() != 0) {
    if (entry && entry->pw_uid != ::geteuid()) {
      throw std::runtime_error("--user " + std::string(user) +
                               " needs the server started as root; it runs as its own user");
    }
    return std::nullopt;
  }
  if (!entry) {
    throw std::runtime_error(
        "started as root: give --user NAME, the unprivileged user the sessions run as (the "
        "server drops to it once its listeners are bound)");
  }
  if (entry->pw_uid == 0) {
    throw std::runtime_error("--user " + std::string(user) +
                             " is root: sessions never run as root; name an unprivileged user");
  }
  return RunAs{std::string(user), entry->pw_uid, entry->pw_gid};
}

void make_directories_for(const fs::path& path, const RunAs& user) {
  fs::path made;
  for (const fs::path& part : fs::absolute(path).lexically_normal()) {
    made /= part;
    if (part.empty() || ::mkdir(made.c_str(), 0700) != 0) {
      // A folder that was there already keeps its owner and mode.
      if (errno == EEXIST || part.empty()) continue;
      fail("mkdir " + made.string());
    }
    // Only what was made here is given away, and through its own descriptor, never by name
    // after the fact.
    const int folder = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) fail("open " + made.string());
    const int changed = ::fchown(folder, user.uid, user.gid);
    // close may change errno, and fail reports it, so fchown's own is kept.
    const int cause = errno;
    ::close(folder);
    if (changed != 0) {
      errno = cause;
      fail("chown " + made.string());
    }
  }
}

void drop_privileges(const RunAs& user) {
  // The groups go first: once the user is changed, the process may no longer set them.
  if (::setgroups(1, &user.gid) != 0) fail("setgroups");
  if (::setgid(user.gid) != 0) fail("setgid");
  if (::setuid(user.uid) != 0) fail("setuid");
  // Getting root back must fail, which shows that the saved user ID has changed too.
  if (::setuid(0) == 0 || ::getuid() != user.uid || ::geteuid() != user.uid ||
      ::getegid() != user.gid) {
    errno = EPERM;
    fail("dropping to " + user.name + " did not hold");
  }
}

}  // namespace vornapp_server
