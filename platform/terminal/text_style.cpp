/*
 * Turns a PC attribute byte into a terminal style through one of two adapters: colour looks its
 * codes up in the SGR tables, monochrome picks from reverse, underline, bold and blink. Both split
 * the byte with the same two helpers. A separate step fits a wanted style to the current pen for
 * blank cells. No state is kept between calls.
 */
#include "platform/terminal/text_style.h"

namespace vornapp {

namespace {

constexpr std::uint8_t FOREGROUND_BITS = 0x0F;
constexpr std::uint8_t INTENSITY_BIT = 0x08;
constexpr std::uint8_t BLINK_BIT = 0x80;

constexpr int foreground_of(std::uint8_t attribute) {
  return attribute & FOREGROUND_BITS;
}
// Bit 7 is masked off because it means blink: 0x9F gives background 1, not 9.
constexpr int background_of(std::uint8_t attribute) {
  return (attribute >> 4) & 0x07;
}

}  // namespace

StyledCell colour_cell(Cell cell, bool bright_as_bold) {
  TextStyle style;
  const int foreground = foreground_of(cell.attribute);
  if (bright_as_bold) {
    // The mask keeps to the dark codes: foreground 12 takes entry 4 and becomes bold.
    style.foreground = PC_FOREGROUND_SGR[static_cast<std::size_t>(foreground & 0x07)];
    style.bold = (foreground & INTENSITY_BIT) != 0;
  } else {
    style.foreground = PC_FOREGROUND_SGR[static_cast<std::size_t>(foreground)];
  }
  style.background = PC_BACKGROUND_SGR[static_cast<std::size_t>(background_of(cell.attribute))];
  style.blink = (cell.attribute & BLINK_BIT) != 0;
  return {cell.character, style};
}

StyledCell monochrome_cell(Cell cell) {
  const int foreground = foreground_of(cell.attribute);
  const int background = background_of(cell.attribute);
  // Black on black shows nothing, blinking or not. Dark grey on black stays readable (bold).
  if (foreground == 0 && background == 0) return {' ', TextStyle{}};
  // Without the intensity bit, 8 counts as 0: 0x78 shows as reverse and bold.
  const int colour = foreground & 0x07;
  TextStyle style;
  style.reverse = colour == 0 && background == 7;
  style.underline = colour == 1 && background == 0;
  style.bold = (cell.attribute & INTENSITY_BIT) != 0;
  style.blink = (cell.attribute & BLINK_BIT) != 0;
  return {cell.character, style};
}

TextStyle style_for_blank(const TextStyle& wanted, const TextStyle& pen) {
  TextStyle style = wanted;
  // Background, reverse and underline stay as wanted, since they show even without ink.
  style.foreground = pen.foreground;
  style.blink = pen.blink;
  // Bold brightens the ink colour, which shows in reverse video and in the underline.
  if (!wanted.reverse && !wanted.underline) style.bold = pen.bold;
  return style;
}

}  // namespace vornapp
