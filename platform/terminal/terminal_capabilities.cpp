#include "platform/terminal/terminal_capabilities.h"

#include <array>

#include "platform/platform.h"
#include "platform/screen_memory.h"

namespace vornapp {

namespace {

// Terminals without colour, with any "-variant" after the name ("vt220-8bit").
constexpr std::array<std::string_view, 8> MONOCHROME_TERMINALS = {
    "vt52", "vt100", "vt102", "vt220", "vt320", "vt420", "vt520", "dumb"};
// The terminfo suffixes of monochrome variants ("xterm-mono", "linux-m").
constexpr std::array<std::string_view, 2> MONOCHROME_SUFFIXES = {"-m", "-mono"};

bool names(std::string_view term, std::string_view name) {
  return term == name || (term.starts_with(name) && term[name.size()] == '-');
}

}  // namespace

bool addresses_cursor(std::optional<std::string_view> term) {
  return term && !term->empty() && *term != "dumb";
}

bool shows_colour(std::string_view term) {
  for (std::string_view name : MONOCHROME_TERMINALS) {
    if (names(term, name)) return false;
  }
  for (std::string_view suffix : MONOCHROME_SUFFIXES) {
    if (term.ends_with(suffix)) return false;
  }
  return true;
}

bool wants_monochrome(std::optional<std::string_view> term,
                      std::optional<std::string_view> no_color) {
  return (no_color && !no_color->empty()) || !term || !shows_colour(*term);
}

std::uint8_t video_mode_for(TerminalSize size, std::optional<std::string_view> term,
                            std::optional<std::string_view> no_color) {
  if (size.rows < SCREEN_ROWS || size.columns < SCREEN_COLUMNS || !addresses_cursor(term)) {
    return VIDEO_MODE_TOO_SMALL;
  }
  return wants_monochrome(term, no_color) ? VIDEO_MODE_MONOCHROME_80X25 : VIDEO_MODE_COLOUR_80X25;
}

}  // namespace vornapp
