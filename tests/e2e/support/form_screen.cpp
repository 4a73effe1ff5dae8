#include "tests/e2e/support/form_screen.h"

#include <cstdint>

#include "tests/e2e/support/screen_match.h"

namespace vornapp::e2e {

namespace {

// The tick: the square-root sign of code page 437 in light magenta on black.
constexpr Cell TICK{0xFB, 0x0D};

}  // namespace

FormScreen::FormScreen(const ScreenImage& picture, bool ticks)
    : screen_(screen_of(picture)), ticks_(ticks) {}

void FormScreen::answer(const FieldSpec& field, std::string_view answer) {
  // The sweep restores every cell with its attribute as the foreground on black and leaves
  // the first cell's as the colour the answer is echoed in.
  const std::uint8_t colour = screen_.cell(field.row, field.column).attribute & 0x0F;
  int row = field.row;
  int column = field.column;
  for (const char character : answer) {
    screen_.set_cell(row, column, Cell{static_cast<std::uint8_t>(character), colour});
    if (++column > SCREEN_COLUMNS) {
      column = 1;
      ++row;
    }
  }
  if (ticks_) {
    screen_.set_cell(field.row, field.mark_column, TICK);
  }
}

}  // namespace vornapp::e2e
