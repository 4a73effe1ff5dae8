#pragma once

#include <array>
#include <cstdint>

namespace vornapp::e2e {

// The terminal palette index that shows each PC colour. The PC numbers blue as 1 and red
// as 4, the terminal the other way round (likewise cyan and brown); 8-15 are the bright
// versions in the same order.
inline constexpr std::array<int, 16> PC_TO_ANSI_COLOUR = {0, 4,  2,  6,  1, 5,  3,  7,
                                                          8, 12, 10, 14, 9, 13, 11, 15};

constexpr int ansi_foreground(std::uint8_t attribute) {
  return PC_TO_ANSI_COLOUR[attribute & 0x0F];
}
constexpr int ansi_background(std::uint8_t attribute) {
  return PC_TO_ANSI_COLOUR[(attribute >> 4) & 0x07];
}
constexpr bool blinks(std::uint8_t attribute) {
  return (attribute & 0x80) != 0;
}

}  // namespace vornapp::e2e
