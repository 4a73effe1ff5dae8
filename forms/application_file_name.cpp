#include "forms/application_file_name.h"

#include <algorithm>
#include <cstdint>

#include "platform/cp437.h"

namespace vornapp {

namespace {

// The characters besides the controls that a file name cannot hold.
constexpr std::string_view REFUSED_CHARACTERS = "\"*+,./:;<=>?[\\]|";

constexpr std::string_view EXTENSION = ".APP";

constexpr bool refused(std::uint8_t character) {
  return character < 32 ||
         REFUSED_CHARACTERS.find(static_cast<char>(character)) != std::string_view::npos;
}

void append_utf8(std::string& text, char32_t code_point) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (code_point < 0x80) {
    text += byte(code_point);
  } else if (code_point < 0x800) {
    text += byte(0xC0 | (code_point >> 6));
    text += byte(0x80 | (code_point & 0x3F));
  } else {
    // Code page 437 reaches no further than the Basic Multilingual Plane.
    text += byte(0xE0 | (code_point >> 12));
    text += byte(0x80 | ((code_point >> 6) & 0x3F));
    text += byte(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::optional<std::string> application_file_name(std::string_view handle) {
  const std::string_view stem = handle.substr(0, std::min(handle.size(), FILE_NAME_CHARACTERS));
  if (stem.empty()) return std::nullopt;
  std::string name;
  for (const char raw : stem) {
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
