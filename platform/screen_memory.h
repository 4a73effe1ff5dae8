#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vornapp {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int ROW_BYTES = 2 * SCREEN_COLUMNS;          // 160
inline constexpr int SCREEN_BYTES = ROW_BYTES * SCREEN_ROWS;  // 4000

// One text cell: a code page 437 character, then its attribute (bits 0-3 foreground,
// bits 4-6 background, bit 7 blink).
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  friend constexpr bool operator==(Cell, Cell) = default;
};

// Display page 0 of the text screen: 25 rows of 80 cells, each stored as its character
// byte then its attribute byte, 160 bytes a row with no gap. show_screen stores into it
// directly; the console prints into it and reads it back; the terminal shows it.
class ScreenMemory {
 public:
  constexpr ScreenMemory() { fill(Cell{}); }

  constexpr std::uint8_t* bytes() { return bytes_.data(); }
  constexpr const std::uint8_t* bytes() const { return bytes_.data(); }

  // Rows 1-25, columns 1-80.
  constexpr Cell cell(int row, int column) const {
    const std::size_t at = offset_of(row, column);
    return Cell{bytes_[at], bytes_[at + 1]};
  }
  constexpr void set_cell(int row, int column, Cell cell) {
    const std::size_t at = offset_of(row, column);
    bytes_[at] = cell.character;
    bytes_[at + 1] = cell.attribute;
  }
  // Rows 2 to `last_row` move up one row (row 1 goes); row `last_row` becomes `blank`.
  // The rows below it stay as they are.
  constexpr void scroll_up(int last_row, Cell blank) {
    const auto end = bytes_.begin() + static_cast<std::ptrdiff_t>(offset_of(last_row + 1, 1));
    std::copy(bytes_.begin() + ROW_BYTES, end, bytes_.begin());
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) set_cell(last_row, column, blank);
  }
  constexpr void fill(Cell cell) {
    for (std::size_t at = 0; at < bytes_.size(); at += 2) {
      bytes_[at] = cell.character;
      bytes_[at + 1] = cell.attribute;
    }
  }

  static constexpr std::size_t offset_of(int row, int column) {
    return static_cast<std::size_t>((row - 1) * ROW_BYTES + (column - 1) * 2);
  }

  friend constexpr bool operator==(const ScreenMemory&, const ScreenMemory&) = default;

 private:
  std::array<std::uint8_t, SCREEN_BYTES> bytes_{};
};

}  // namespace vornapp
