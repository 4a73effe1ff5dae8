/*
 * Walks one folder once, keeping the best match so far and stopping early at the exact spelling,
 * so a full walk's result does not depend on the order the entries come in.
 */
#include "server/core/operator_file.h"

#include <string>
#include <system_error>

namespace vornapp_server {

std::optional<std::filesystem::path> find_operator_file(const std::filesystem::path& folder,
                                                        std::string_view name) {
  std::error_code error;
  std::optional<std::filesystem::path> found;
  std::string found_name;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string entry_name = entry->path().filename().string();
    if (!same_name_in_any_case(entry_name, name)) continue;
    std::error_code status_error;
    if (!entry->is_regular_file(status_error)) continue;
    if (entry_name == name) return entry->path();
    // Capitals come before small letters in bytes, so `VORNRULE.TXT` wins over `vornrule.txt`.
    if (!found || entry_name < found_name) {
      found = entry->path();
      found_name = entry_name;
    }
  }
  return found;
}

}  // namespace vornapp_server
