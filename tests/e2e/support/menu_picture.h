#pragma once

#include "app/menu.h"
#include "platform/screen_memory.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/screen_match.h"

namespace vornapp::e2e {

// The menu as it waits for a key: its picture, with `item`'s text printed over its own
// cells in the highlight's colour (the program's HIGHLIGHT_ATTRIBUTE, app/menu.h).
inline ScreenMemory menu_with_highlight(int item) {
  ScreenMemory screen = screen_of(MENU_SCREEN);
  const std::string_view text = MENU_ITEMS[static_cast<std::size_t>(item - 1)];
  for (std::size_t at = 0; at < text.size(); ++at) {
    screen.set_cell(FIRST_ITEM_ROW + item - 1, ITEM_COLUMN + static_cast<int>(at),
                    Cell{static_cast<std::uint8_t>(text[at]), HIGHLIGHT_ATTRIBUTE});
  }
  return screen;
}

// Waits until the menu shows with `item` lit: empty once it does, the last difference seen if
// it never does.
inline std::string wait_for_menu(PtySession& session, int item) {
  return wait_for_screen(session, menu_with_highlight(item));
}

}  // namespace vornapp::e2e
