#pragma once

#include "screen/console.h"

namespace vornapp {

// Wait steps per lit cell in every sweep of the program.
inline constexpr long SWEEP_DELAY = 300;

// Runs a bright-white light along `row` from `column` to `column` + `sweep_count` and back;
// each cell gets its character back in the colour read from it. Leaves the colour at the
// first cell's attribute on black.
void sweep_field(Console& console, int row, int column, int sweep_count, long delay);

}  // namespace vornapp
