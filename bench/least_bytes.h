#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cp437_utf8.h"
#include "platform/screen_memory.h"
#include "platform/terminal/terminal_dialect.h"
#include "platform/terminal/text_style.h"

namespace vornapp {

// The least any update could send to take a terminal from `before` to `after`: the changed
// cells in the terminal's character set (UTF-8, or one code page 437 byte each), a cursor
// move for each row with changes, and five bytes ("ESC [ n n m") wherever the ink colour
// changes.
inline std::size_t least_bytes(const ScreenMemory& before, const ScreenMemory& after,
                               CharacterSet characters = CharacterSet::utf8) {
  std::size_t bytes = 0;
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    bool row_changed = false;
    std::uint8_t pen = 0xFF;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      const Cell cell = after.cell(row, column);
      if (cell == before.cell(row, column)) continue;
      if (!row_changed) {
        bytes += ("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H").size();
      }
      row_changed = true;
      bytes +=
          characters == CharacterSet::cp437 ? std::size_t{1} : CP437_TO_UTF8[cell.character].length;
      if (cell.attribute != pen && !is_blank(cell.character)) {
        bytes += 5;
        pen = cell.attribute;
      }
    }
  }
  return bytes;
}

}  // namespace vornapp
