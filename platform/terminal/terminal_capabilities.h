#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/terminal/renderer.h"

namespace vornapp {

// Whether a terminal of this TERM can place the cursor at all ("dumb", unset or empty:
// it cannot).
bool addresses_cursor(std::optional<std::string_view> term);

// Whether a terminal of this TERM shows colours: the video terminals of the VT100 line and
// the "-m"/"-mono" variants do not.
bool shows_colour(std::string_view term);

// Whether cells are shown as on the monochrome adapter: the terminal has no colour, or the
// user asked for none (NO_COLOR set and not empty).
bool wants_monochrome(std::optional<std::string_view> term,
                      std::optional<std::string_view> no_color);

// The video mode the console is given for a terminal of `size`: VIDEO_MODE_TOO_SMALL when
// it cannot hold 80 x 25 cells or place the cursor, monochrome when it has no colour (or the
// user asked for none with NO_COLOR), colour otherwise.
std::uint8_t video_mode_for(TerminalSize size, std::optional<std::string_view> term,
                            std::optional<std::string_view> no_color);

}  // namespace vornapp
