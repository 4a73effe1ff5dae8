#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/cp437.h"

namespace vornapp {

// One code page 437 character as the UTF-8 bytes a terminal is sent (1 to 3 bytes: every
// glyph of the code page lies below U+10000).
struct Utf8Glyph {
  std::array<char, 3> bytes{};
  std::uint8_t length = 0;
  constexpr std::string_view view() const { return {bytes.data(), length}; }
};

constexpr Utf8Glyph encode_utf8(char32_t code_point) {
  Utf8Glyph glyph;
  if (code_point < 0x80) {
    glyph.bytes[0] = static_cast<char>(code_point);
    glyph.length = 1;
  } else if (code_point < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    glyph.length = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

inline constexpr std::array<Utf8Glyph, 256> CP437_TO_UTF8 = [] {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = encode_utf8(CP437_TO_UNICODE[byte]);
  }
  return table;
}();

}  // namespace vornapp
