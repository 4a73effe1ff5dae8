#pragma once

#include <cstdint>

#include "screen/console.h"

namespace vornapp {

// Puts a ScreenImage, given by the address of its first cell, into screen memory with its
// top-left cell at byte `offset` ((row - 1) * 160 + (column - 1) * 2). The cursor and the
// console's colour are untouched. On a display that cannot show 80 x 25 text it writes
// "Unsupported Video Mode" to standard output instead and draws nothing.
void show_screen(Console& console, const std::uint8_t* image, std::uint16_t offset);

}  // namespace vornapp
