#pragma once

#include <string>
#include <string_view>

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

// DOS's "create or replace one file": `name` in `directory` (a directory descriptor, or
// AT_FDCWD for the current directory) comes to hold exactly `content`, whatever it held
// before. The file appears whole or not at all: the content is written and synced to the
// disk in a new file (without a name while it is written, where the file system allows),
// which then takes the name in one step. So a failure, or a signal that ends the program
// meanwhile, leaves an earlier file of that name as it was and no other file.
FileReplacement create_or_replace_file(int directory, const std::string& name,
                                       std::string_view content);

}  // namespace vornapp
