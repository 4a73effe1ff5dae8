#include "interpreter/more_pager.h"

#include <array>

namespace vornapp {

namespace {

// The prompt's colour: light grey on black, readable over any page.
constexpr std::uint8_t MORE_PROMPT_ATTRIBUTE = 0x07;

// Rings the bell for BEL bytes shown since the last look (one ring however many).
void ring_bell(Console& console, AnsiScreen& screen) {
  if (screen.take_bell()) console.write_standard_output("\a");
}

// Puts the prompt over the bottom row, waits for a key and puts the row back. False when
// the key was Ctrl+C.
bool wait_with_prompt(Console& console) {
  ScreenMemory& memory = console.screen_memory();
  std::array<Cell, MORE_PROMPT.size()> covered;
  for (std::size_t index = 0; index < covered.size(); ++index) {
    const int column = static_cast<int>(index) + 1;
    covered[index] = memory.cell(SCREEN_ROWS, column);
    memory.set_cell(SCREEN_ROWS, column,
                    Cell{static_cast<std::uint8_t>(MORE_PROMPT[index]), MORE_PROMPT_ATTRIBUTE});
  }
  const std::string key = console.wait_for_key();
  for (std::size_t index = 0; index < covered.size(); ++index) {
    memory.set_cell(SCREEN_ROWS, static_cast<int>(index) + 1, covered[index]);
  }
  return key != std::string(1, MORE_STOP_KEY);
}

}  // namespace

void page_text(Console& console, AnsiScreen& screen, std::string_view text) {
  long rows_at_wait = screen.rows_advanced();
  for (const char character : text) {
    const auto byte = static_cast<std::uint8_t>(character);
    if (screen.rows_advanced() - rows_at_wait >= MORE_PAGE_ROWS && screen.changes_screen(byte)) {
      ring_bell(console, screen);
      if (!wait_with_prompt(console)) return;
      rows_at_wait = screen.rows_advanced();
    }
    screen.put(byte);
  }
  ring_bell(console, screen);
  wait_with_prompt(console);
}

}  // namespace vornapp
