#pragma once

#include <string>
#include <string_view>

namespace vornapp {

// The control sequences that both the renderer and the terminal's modes send.

// Synchronized output (private mode 2026): the terminal holds back what comes between the
// begin and the end and shows it at once, so that a frame never appears half drawn.
inline constexpr std::string_view SYNCHRONIZED_UPDATE_BEGIN = "\x1b[?2026h";
inline constexpr std::string_view SYNCHRONIZED_UPDATE_END = "\x1b[?2026l";

inline constexpr std::string_view CURSOR_SHOW = "\x1b[?25h";
inline constexpr std::string_view CURSOR_HIDE = "\x1b[?25l";

// The cursor to a cell, rows and columns counted from 1 ("ESC [ row ; column H").
void append_cursor_position(std::string& out, int row, int column);
// The same in the fewest bytes: a parameter that is 1, the terminal's default, is left out
// where it may be.
void append_shortest_cursor_position(std::string& out, int row, int column);

}  // namespace vornapp
