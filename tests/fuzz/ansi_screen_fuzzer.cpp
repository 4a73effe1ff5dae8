// Any byte stream: the cursor stays on the screen, and a byte that the screen says changes
// nothing leaves every cell and the row count as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "interpreter/ansi_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  vornapp::ScreenMemory memory;
  vornapp::AnsiScreen screen(memory, 1 + data[0] % vornapp::SCREEN_ROWS,
                             1 + data[1] % vornapp::SCREEN_COLUMNS, data[2]);
  for (std::size_t at = 3; at < size; ++at) {
    const bool changes = screen.changes_screen(data[at]);
    const vornapp::ScreenMemory before = memory;
    const long rows = screen.rows_advanced();
    screen.put(data[at]);
    if (screen.row() < 1 || screen.row() > vornapp::SCREEN_ROWS || screen.column() < 1 ||
        screen.column() > vornapp::SCREEN_COLUMNS) {
      std::abort();
    }
    if (!changes && (memory != before || screen.rows_advanced() != rows)) std::abort();
  }
  return 0;
}
