#pragma once

#include <string>
#include <string_view>

#include "server/core/terminal_size.h"

namespace vornapp_server {

// The bytes that show `text` (plain ASCII) at the bottom of a caller's terminal of `size`
// after the program has ended, without scrolling the program's last screen: default colours,
// the text on the row below the program's 25 where the terminal is taller, else on its last
// row, never in its last column (broken between words where the terminal is narrower than
// that), then a new line only where a row is left below it, so that whatever the caller's
// client prints next starts on a line of its own. Only cursor positioning and erase to the
// end of the line are used, which every ANSI terminal knows. A size of 0 counts as 80 x 25.
std::string notice_at_bottom(std::string_view text, TerminalSize size);

}  // namespace vornapp_server
