#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/screen_memory.h"
#include "screen/pictures/colour_string.h"

namespace vornapp {

// A text at a place on a picture, with its colour string.
struct PictureText {
  int row, column;
  std::string_view text;
  std::string_view colours;
};

// The cells of a picture while it is composed at build time. It starts blank: every cell a
// space in the blank colour.
class PictureCanvas {
 public:
  constexpr PictureCanvas() { cells_.fill(Cell{' ', BLANK_COLOUR}); }

  constexpr const ScreenMemory& cells() const { return cells_; }

  // Rows 1-25, columns 1-80; a cell off the screen is a fault in a picture's table.
  constexpr void put(int row, int column, std::uint8_t character, std::uint8_t colour) {
    if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
      throw std::out_of_range("picture cell off the screen");
    }
    cells_.set_cell(row, column, Cell{character, colour});
  }

  // `text` from `column` on, each character in the colour its digit in `colours` gives.
  constexpr void put_text(const PictureText& text) {
    if (!colours_fit(text.text, text.colours)) {
      throw std::invalid_argument("colour string does not fit its text");
    }
    for (std::size_t at = 0; at < text.text.size(); ++at) {
      put(text.row, text.column + static_cast<int>(at), static_cast<std::uint8_t>(text.text[at]),
          colour_from_digit(text.colours[at]));
    }
  }

 private:
  ScreenMemory cells_;
};

}  // namespace vornapp
