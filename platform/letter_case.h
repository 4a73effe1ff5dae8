#pragma once

#include <algorithm>
#include <string_view>

namespace vornapp {

// Whether two names are the same without regard to letter case (ASCII letters only; every
// other byte must be equal): command and file names as the PC compared them, and the names
// of character sets.
constexpr bool same_in_any_case(std::string_view left, std::string_view right) {
  constexpr auto upper = [](char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
  };
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [&](char a, char b) { return upper(a) == upper(b); });
}

}  // namespace vornapp
