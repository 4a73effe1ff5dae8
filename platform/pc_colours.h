#pragma once

#include <array>
#include <cstdint>

namespace vornapp {

// The PC numbers its eight colours with blue in bit 0 and red in bit 2; ANSI terminals
// (SGR 30-37, 40-47) number them with red in bit 0 and blue in bit 2. Swapping the two bits
// is its own inverse, so the one table turns either numbering into the other.
inline constexpr std::array<std::uint8_t, 8> PC_TO_ANSI_COLOUR = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t ansi_colour_of_pc(unsigned pc_colour) {
  return PC_TO_ANSI_COLOUR[pc_colour & 0x07];
}
constexpr std::uint8_t pc_colour_of_ansi(unsigned ansi_colour) {
  return PC_TO_ANSI_COLOUR[ansi_colour & 0x07];
}

}  // namespace vornapp
