#pragma once

#include <array>
#include <cstdint>

#include "platform/pc_colours.h"
#include "platform/screen_memory.h"

namespace vornapp {

// How a cell's attribute shows on a terminal: SGR colour codes and properties.
struct TextStyle {
  static constexpr std::uint8_t DEFAULT_COLOUR = 0;  // the terminal's own colour
  std::uint8_t foreground = DEFAULT_COLOUR;          // 30-37, 90-97
  std::uint8_t background = DEFAULT_COLOUR;          // 40-47
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  friend constexpr bool operator==(const TextStyle&, const TextStyle&) = default;
};

// PC colours 0-15 as SGR foreground codes (the PC counts blue as 1, the terminal red),
// and 0-7 as background codes.
inline constexpr std::array<std::uint8_t, 16> PC_FOREGROUND_SGR = [] {
  std::array<std::uint8_t, 16> codes{};
  for (unsigned colour = 0; colour < codes.size(); ++colour) {
    codes[colour] = static_cast<std::uint8_t>((colour < 8 ? 30 : 90) + ansi_colour_of_pc(colour));
  }
  return codes;
}();
inline constexpr std::array<std::uint8_t, 8> PC_BACKGROUND_SGR = [] {
  std::array<std::uint8_t, 8> codes{};
  for (unsigned colour = 0; colour < codes.size(); ++colour) {
    codes[colour] = static_cast<std::uint8_t>(40 + ansi_colour_of_pc(colour));
  }
  return codes;
}();

// A cell as the terminal is to show it: the character to send and its style.
struct StyledCell {
  std::uint8_t character;
  TextStyle style;
};

// The colour adapter: foreground, background and blink as they are. With `bright_as_bold`
// (ANSI-BBS), a bright foreground is bold with its dark colour's code (30-37), as PC ANSI
// terminals show bold.
StyledCell colour_cell(Cell cell, bool bright_as_bold = false);
// The monochrome adapter: no colours; reverse video, underline, bold, blink or nothing,
// and the non-display attributes as a blank.
StyledCell monochrome_cell(Cell cell);

// A cell whose character shows no ink (blank, NUL, the non-breaking space).
constexpr bool is_blank(std::uint8_t character) {
  return character == ' ' || character == 0 || character == 0xFF;
}

// The style to send for a blank cell when the terminal's pen is `pen`: properties that
// only colour the ink are left as the pen has them, so a blank never costs an SGR for them.
TextStyle style_for_blank(const TextStyle& wanted, const TextStyle& pen);

}  // namespace vornapp
