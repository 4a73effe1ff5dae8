#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fatal_errors.h"

namespace vornapp {

// How creating or replacing a file came out, in the file system's terms; the program decides
// what each failure means to the user.
enum class FileReplacement {
  done,
  // The name holds what may not be replaced (a directory or anything but a plain file, a
  // read-only file), or the directory cannot be reached or written.
  access_denied,
  // Another program holds the file: a lock or a lease on it.
  sharing_violation,
  // No file descriptor is left, for this process or for the system.
  no_handle_left,
  // The file system has no room for one more file: no inode, or no room in the directory.
  no_directory_room,
  // The content did not all reach the disk: no room, the file-size limit, a failed write or
  // sync.
  disk_full,
};

// The fatal error that each failure is reported as (none for done): the kinds say more than
// the messages, which put the two that run out of something together.
constexpr std::optional<FatalError> fatal_error_of(FileReplacement replacement) {
  switch (replacement) {
    case FileReplacement::done:
      return std::nullopt;
    case FileReplacement::access_denied:
      return FatalError::path_file_access_error;
    case FileReplacement::sharing_violation:
      return FatalError::permission_denied;
    case FileReplacement::no_handle_left:
    case FileReplacement::no_directory_room:
      return FatalError::too_many_files;
    case FileReplacement::disk_full:
      return FatalError::disk_full;
  }
  return FatalError::path_file_access_error;
}

// DOS's "create or replace one file": `name` in `directory` (a directory descriptor, or
// AT_FDCWD for the current directory) comes to hold exactly `content`, whatever it held
// before. The file appears whole or not at all: the content is written and synced to the
// disk in a new file (without a name while it is written, where the file system allows),
// which then takes the name in one step. So a failure, or a signal that ends the program
// meanwhile, leaves an earlier file of that name as it was and no other file.
FileReplacement create_or_replace_file(int directory, const std::string& name,
                                       std::string_view content);

}  // namespace vornapp
