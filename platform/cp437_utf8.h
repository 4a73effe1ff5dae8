#pragma once

#include <array>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace vornapp {

// Each code page 437 character as the UTF-8 bytes a terminal is sent (1 to 3 bytes: every
// glyph of the code page lies below U+10000).
inline constexpr std::array<Utf8Bytes, 256> CP437_TO_UTF8 = [] {
  std::array<Utf8Bytes, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = encode_utf8(CP437_TO_UNICODE[byte]);
  }
  return table;
}();

}  // namespace vornapp
