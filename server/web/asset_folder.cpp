/*
 * Opens files of one folder by relative path and reads them into strings. read chains open and
 * content: open tries openat2 against the folder's descriptor, turns to the path check only where
 * the kernel lacks that call, then judges the opened file by fstat. A refused file comes back as
 * an empty optional, while a folder that cannot be opened throws from the constructor.
 */
#include "server/web/asset_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vornapp_server {

namespace {

// No asset comes near this; a bigger file is not served.
constexpr off_t LARGEST_ASSET = 16 * 1024 * 1024;

int open_beneath(int folder, const std::string& relative_path) {
  open_how how{};
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the S_ISREG test
  // in open then turns it away.
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, folder, relative_path.c_str(), &how, sizeof how));
}

// The same check by path, where the kernel has no openat2: the file's real path must lie
// inside the folder's.
int open_checked(const std::filesystem::path& folder, const std::string& relative_path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(folder / relative_path, error);
  if (error) return -1;
  // The slash keeps a sibling from matching by prefix: /srv/www-old/a starts with /srv/www but not
  // with /srv/www/.
  const std::string inside = folder.string() + "/";
  if (!real.string().starts_with(inside)) return -1;
  return ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
}

}  // namespace

AssetFolder::AssetFolder(const std::filesystem::path& folder)
    : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!folder_.valid()) {
    throw std::system_error(errno, std::generic_category(), "asset folder " + folder.string());
  }
  canonical_ = std::filesystem::canonical(folder);
}

std::optional<std::string> AssetFolder::read(const std::string& relative_path) const {
  const std::optional<AssetFile> file = open(relative_path);
  return file ? content(*file) : std::nullopt;
}

std::optional<AssetFile> AssetFolder::open(const std::string& relative_path) const {
  vornapp_posix::UniqueFd file(open_beneath(folder_.get(), relative_path));
  // Only ENOSYS leads to the path check; any other failure of openat2, such as a path leaving the
  // folder, is final.
  if (!file.valid() && errno == ENOSYS) file.reset(open_checked(canonical_, relative_path));
  if (!file.valid()) return std::nullopt;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > LARGEST_ASSET) {
    return std::nullopt;
  }
  return AssetFile{std::move(file), static_cast<std::size_t>(status.st_size), status.st_mtim.tv_sec,
                   status.st_mtim.tv_nsec};
}

// Reads from the descriptor's current offset, so a second call on the same non-empty file finds
// its end and gives none.
std::optional<std::string> AssetFolder::content(const AssetFile& file) {
  std::string content(file.size, '\0');
  std::size_t have = 0;
  while (have < content.size()) {
    const ssize_t got = ::read(file.descriptor.get(), content.data() + have, content.size() - have);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 here means the file has shrunk since fstat took its size.
    if (got <= 0) return std::nullopt;
    have += static_cast<std::size_t>(got);
  }
  return content;
}

}  // namespace vornapp_server
