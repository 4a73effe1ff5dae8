/*
 * Makes a session's working directory and fills it from OPERATOR_FILES in the constructor; the
 * destructor deletes the whole tree unless keep() was called, passing over errors because it must
 * not throw.
 */
#include "server/session_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vornapp_web {

SessionDirectory::SessionDirectory(const std::filesystem::path& parent,
                                   const std::filesystem::path& files) {
  // mkdtemp overwrites the X's in place, so the template needs a writable string, and path_ is set
  // from it afterwards.
  std::string name = (parent / "vornapp-session-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp in " + parent.string());
  }
  path_ = name;
  for (const char* file : OPERATOR_FILES) {
    std::error_code error;
    const std::filesystem::path from = files / file;
    if (!std::filesystem::is_regular_file(from, error)) continue;
    std::filesystem::copy_file(from, path_ / file, error);
    if (error) {
      std::filesystem::remove_all(path_, error);
      throw std::system_error(error, "copy " + from.string());
    }
  }
}

SessionDirectory::~SessionDirectory() {
  if (kept_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vornapp_web
