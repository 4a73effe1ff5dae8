/*
 * Moves a light over a field one cell at a time, repainting each from what the screen already
 * holds.
 */
#include "forms/sweep_field.h"

#include <cstdint>
#include <string>

namespace vornapp {

namespace {

constexpr int LIGHT_COLOUR = 15;

void light_cell(Console& console, int row, int column, long delay) {
  // Read before the white is printed, which would otherwise replace the colour to be restored.
  const std::uint8_t attribute = console.read_attribute(row, column);
  const std::string character(1, static_cast<char>(console.read_character(row, column)));
  console.set_colour(LIGHT_COLOUR, 0);
  console.set_cursor(row, column);
  console.print_line(character);
  console.wait_steps(delay);
  console.set_cursor(row, column);
  console.set_colour(attribute, 0);
  console.print_line(character);
}

}  // namespace

void sweep_field(Console& console, int row, int column, int sweep_count, long delay) {
  int current = column;
  const int rightward_steps = sweep_count;
  for (int step = 1; step <= rightward_steps; ++step) {
    light_cell(console, row, current, delay);
    ++current;
  }
  // One step more than rightward, to include the turning cell: from column 10 with a count of 3,
  // the light visits 10, 11, 12, then 13, 12, 11, 10.
  const int leftward_steps = sweep_count + 1;
  for (int step = 1; step <= leftward_steps; ++step) {
    light_cell(console, row, current, delay);
    --current;
  }
}

}  // namespace vornapp
