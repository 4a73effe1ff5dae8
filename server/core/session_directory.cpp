/*
 * Creates a session's folder under a unique name, fills it with the operator's files and deletes
 * it on destruction unless keep() was called. The optional session number goes into the name, from
 * which session_of_directory can read it back.
 */
#include "server/core/session_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "server/core/file_copy.h"
#include "server/core/operator_file.h"

namespace vornapp_server {

SessionDirectory::SessionDirectory(const std::filesystem::path& parent,
                                   const std::filesystem::path& files,
                                   std::optional<unsigned long> session) {
  std::string name(SESSION_DIRECTORY_PREFIX);
  if (session) {
    name += 's';
    name += std::to_string(*session);
    name += '-';
  }
  // For session 17 the template ends in "vornapp-session-s17-XXXXXX"; mkdtemp replaces the six X
  // in place, so `name` then holds the real path.
  name = (parent / (name + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp in " + parent.string());
  }
  path_ = name;
  for (const char* file : OPERATOR_FILES) {
    const std::optional<std::filesystem::path> from = find_operator_file(files, file);
    if (!from) continue;
    // Under the name the program asks for, whatever the operator's letter case.
    const std::error_code error = copy_to_new_file(*from, path_ / file);
    // No destructor runs for an object whose constructor throws, so the partly filled folder has
    // to be removed here.
    if (error) {
      // The removal has an error code of its own: the copy's is the cause to report.
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
      throw std::system_error(error, "copy " + from->string());
    }
  }
}

SessionDirectory::~SessionDirectory() {
  if (kept_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::optional<unsigned long> session_of_directory(std::string_view name) {
  if (!name.starts_with(SESSION_DIRECTORY_PREFIX)) return std::nullopt;
  name.remove_prefix(SESSION_DIRECTORY_PREFIX.size());
  if (!name.starts_with('s')) return std::nullopt;
  name.remove_prefix(1);
  unsigned long session = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), session);
  // The '-' is required because a name without a number can still begin like one:
  // "vornapp-session-s12abc" yields 12 but no '-' after it, so none.
  if (error != std::errc{} || end == name.data() || end == name.data() + name.size() ||
      *end != '-') {
    return std::nullopt;
  }
  return session;
}

}  // namespace vornapp_server
