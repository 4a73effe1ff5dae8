#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "posix/unique_fd.h"

namespace vornapp_server {

// A regular file of the folder, open, with what its status said.
struct AssetFile {
  vornapp_posix::UniqueFd descriptor;
  std::size_t size = 0;
  std::int64_t modified_seconds = 0;      // since the epoch
  std::int64_t modified_nanoseconds = 0;  // within that second
};

// The folder the page's files are served from. A file is opened beneath the folder's own
// descriptor and the kernel refuses any path that resolves outside it, through ".." or a
// symbolic link, so a file inside can never lead out.
class AssetFolder {
 public:
  // Throws std::system_error when the folder cannot be opened.
  explicit AssetFolder(const std::filesystem::path& folder);

  // The whole content of the regular file at `relative_path` (from asset_relative_path);
  // none if there is none, or it lies outside the folder, or it is not a regular file.
  std::optional<std::string> read(const std::string& relative_path) const;

  // The same file opened, its content not yet read; none where read would give none.
  std::optional<AssetFile> open(const std::string& relative_path) const;
  // An opened file's whole content; none if it cannot be read whole.
  static std::optional<std::string> content(const AssetFile& file);

 private:
  vornapp_posix::UniqueFd folder_;
  std::filesystem::path canonical_;  // for kernels without openat2
};

}  // namespace vornapp_server
