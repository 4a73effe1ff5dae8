#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vornapp_server {

// Whether two file names are the same without regard to letter case: ASCII letters only,
// every other byte must be equal, as the program compares the names it looks for.
constexpr bool same_name_in_any_case(std::string_view left, std::string_view right) {
  constexpr auto upper = [](char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
  };
  if (left.size() != right.size()) return false;
  for (std::size_t at = 0; at < left.size(); ++at) {
    if (upper(left[at]) != upper(right[at])) return false;
  }
  return true;
}

// The regular file in `folder` named `name` in any letter case (a DOS board's
// `VORNRULE.TXT` for `Vornrule.txt`), found as the program finds the file it types: the
// exact name first, else of the names that match, the first in byte order. None when no
// regular file matches, or the folder cannot be read.
std::optional<std::filesystem::path> find_operator_file(const std::filesystem::path& folder,
                                                        std::string_view name);

}  // namespace vornapp_server
