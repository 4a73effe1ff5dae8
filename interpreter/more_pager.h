#pragma once

#include <string_view>

#include "interpreter/ansi_screen.h"
#include "screen/console.h"

namespace vornapp {

// The pager's prompt, shown on the bottom row while it waits for a key.
inline constexpr std::string_view MORE_PROMPT = "-- More --";
// Rows of output the pager lets go on to the screen between two waits: a screenful less
// the prompt's row, so that no row scrolls away unseen.
inline constexpr long MORE_PAGE_ROWS = SCREEN_ROWS - 1;
// Shows `text` on `screen` a page at a time. Rows are counted as the screen shows them
// (line feeds and wraps; escape sequences take none): before output that would go past
// MORE_PAGE_ROWS rows since the last wait, the prompt is put on the bottom row and a key
// awaited; the key puts the row back as it was and the output goes on. After the last byte
// it waits once more, so that the last page can be read before whatever comes next draws
// over it. The break check is made at every new row and at every wait: a break (Ctrl+C or
// Ctrl+Break) puts the bottom row back and throws CommandBroken.
void page_text(Console& console, AnsiScreen& screen, std::string_view text);

// `bytes` onto `screen` as they are, with the break check at every new row.
void show_text(Console& console, AnsiScreen& screen, std::string_view bytes);

// Rings the bell for the BEL bytes shown on `screen` since the last look (one ring however
// many), through standard output as the console driver did.
void ring_bell(Console& console, AnsiScreen& screen);

}  // namespace vornapp
