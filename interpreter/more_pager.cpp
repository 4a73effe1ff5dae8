#include "interpreter/more_pager.h"

#include <array>

#include "interpreter/command_break.h"

namespace vornapp {

namespace {

// The prompt's colour: light grey on black, readable over any page.
constexpr std::uint8_t MORE_PROMPT_ATTRIBUTE = 0x07;

// Puts the prompt over the bottom row, waits for a key and puts the row back.
void wait_with_prompt(Console& console) {
  ScreenMemory& memory = console.screen_memory();
  std::array<Cell, MORE_PROMPT.size()> covered;
  for (std::size_t index = 0; index < covered.size(); ++index) {
    const int column = static_cast<int>(index) + 1;
    covered[index] = memory.cell(SCREEN_ROWS, column);
    memory.set_cell(SCREEN_ROWS, column,
                    Cell{static_cast<std::uint8_t>(MORE_PROMPT[index]), MORE_PROMPT_ATTRIBUTE});
  }
  bool broken = false;
  for (;;) {
    console.wait_for_keyboard();
    broken = console.break_pressed();
    // A key that the code page lacks is no key press here: the wait goes on.
    if (broken || !console.read_key().empty()) break;
  }
  for (std::size_t index = 0; index < covered.size(); ++index) {
    memory.set_cell(SCREEN_ROWS, static_cast<int>(index) + 1, covered[index]);
  }
  if (broken) throw CommandBroken{};
}

// Makes the break check whenever the output has gone on to a new row since the last one.
class RowBreakCheck {
 public:
  RowBreakCheck(Console& console, const AnsiScreen& screen)
      : console_(console), screen_(screen), rows_checked_(screen.rows_advanced()) {}
  void operator()() {
    if (screen_.rows_advanced() == rows_checked_) return;
    rows_checked_ = screen_.rows_advanced();
    check_for_break(console_);
  }

 private:
  Console& console_;
  const AnsiScreen& screen_;
  long rows_checked_;
};

}  // namespace

void page_text(Console& console, AnsiScreen& screen, std::string_view text) {
  RowBreakCheck check_at_new_row(console, screen);
  long rows_at_wait = screen.rows_advanced();
  for (const char character : text) {
    const auto byte = static_cast<std::uint8_t>(character);
    check_at_new_row();
    if (screen.rows_advanced() - rows_at_wait >= MORE_PAGE_ROWS && screen.changes_screen(byte)) {
      ring_bell(console, screen);
      wait_with_prompt(console);
      rows_at_wait = screen.rows_advanced();
    }
    screen.put(byte);
  }
  ring_bell(console, screen);
  wait_with_prompt(console);
}

void ring_bell(Console& console, AnsiScreen& screen) {
  if (screen.take_bell()) console.write_standard_output("\a");
}

void show_text(Console& console, AnsiScreen& screen, std::string_view bytes) {
  RowBreakCheck check_at_new_row(console, screen);
  for (const char byte : bytes) {
    check_at_new_row();
    screen.put(static_cast<std::uint8_t>(byte));
  }
}

}  // namespace vornapp
