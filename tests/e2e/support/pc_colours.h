#pragma once

#include <cstdint>

#include "platform/pc_colours.h"

namespace vornapp::e2e {

// The terminal palette index that shows a PC attribute's colours: the PC's order turned into
// the terminal's, 8-15 the bright versions in the same order.
constexpr int ansi_foreground(std::uint8_t attribute) {
  return (attribute & 0x08) + ansi_colour_of_pc(attribute);
}
constexpr int ansi_background(std::uint8_t attribute) {
  return ansi_colour_of_pc(static_cast<unsigned>(attribute >> 4));
}
constexpr bool blinks(std::uint8_t attribute) {
  return (attribute & 0x80) != 0;
}

}  // namespace vornapp::e2e
