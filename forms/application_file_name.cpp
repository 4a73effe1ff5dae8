/*
 * Builds the file name one byte at a time from the start of the handle, giving up at the first
 * refused character. Only the part that is used gets checked: "abcdefgh/x" gives "ABCDEFGH.APP",
 * while "ab/c" gives none.
 */
#include "forms/application_file_name.h"

#include <algorithm>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace vornapp {

namespace {

// The characters besides the controls that a file name cannot hold.
constexpr std::string_view REFUSED_CHARACTERS = "\"*+,./:;<=>?[\\]|";

constexpr std::string_view EXTENSION = ".APP";

constexpr bool refused(std::uint8_t character) {
  return character < 32 ||
         REFUSED_CHARACTERS.find(static_cast<char>(character)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> application_file_name(std::string_view handle) {
  const std::string_view stem = handle.substr(0, std::min(handle.size(), FILE_NAME_CHARACTERS));
  if (stem.empty()) return std::nullopt;
  std::string name;
  for (const char raw : stem) {
    // Plain char may be signed; without the cast, bytes from 128 up could be negative and miss the
    // code page branch.
    const auto character = static_cast<std::uint8_t>(raw);
    if (refused(character)) return std::nullopt;
    if (character >= 'a' && character <= 'z') {
      name += static_cast<char>(character - 'a' + 'A');
    } else if (character >= 0x80) {
      append_utf8(name, CP437_TO_UNICODE[character]);
    } else {
      name += raw;
    }
  }
  name += EXTENSION;
  return name;
}

}  // namespace vornapp
