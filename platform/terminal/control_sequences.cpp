/*
 * Both functions append to `out`, keeping what it already holds, and check no ranges.
 */
#include "platform/terminal/control_sequences.h"

namespace vornapp {

void append_cursor_position(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

void append_shortest_cursor_position(std::string& out, int row, int column) {
  out += "\x1b[";
  // Row 5, column 1 gives ESC[5H and the home cell ESC[H, but row 1, column 7 keeps its row:
  // ESC[1;7H.
  if (row != 1 || column != 1) out += std::to_string(row);
  if (column != 1) {
    out += ';';
    out += std::to_string(column);
  }
  out += 'H';
}

}  // namespace vornapp
