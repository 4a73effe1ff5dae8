/*
 * Compares an emulated terminal with the PC screen it should show and puts a mismatch into words.
 * The work is done cell by cell: a code page 437 byte and its attribute become the character,
 * palette indexes and blink the terminal should hold, which are then set against what it does
 * hold. The whole-screen check walks the cells and hands back the first message; the other two
 * functions build on it, one asking once, the other again as output arrives. Throughout, an empty
 * string means a match.
 */
#include "tests/e2e/support/screen_match.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "tests/e2e/support/pc_colours.h"

namespace vornapp::e2e {

namespace {

bool is_blank_character(char32_t character) {
  return character == U' ' || character == U'\u00A0';
}

std::string colour_name(int colour) {
  if (colour == DEFAULT_COLOUR) return "default";
  if (colour == RGB_COLOUR) return "rgb";
  return std::to_string(colour);
}

std::string describe(char32_t character) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
  // Appended piece by piece: GCC 12 at -O3 takes "literal" + string for an overlapping copy
  // (-Wrestrict, a false alarm).
  std::string text = "'";
  text += utf8(character);
  text += "' (";
  text += code;
  text += ")";
  return text;
}

std::string describe(const TerminalCell& cell) {
  std::string text = describe(cell.character) + " in " + colour_name(cell.foreground) + " on " +
                     colour_name(cell.background);
  if (cell.blink) text += ", blinking";
  if (cell.reverse) text += ", reversed";
  return text;
}

}  // namespace

std::string cell_difference(const TerminalEmulator& terminal, int row, int column, Cell expected,
                            bool colours) {
  const std::string where = "row " + std::to_string(row) + ", column " + std::to_string(column);
  // Rows and columns count from 1, so the size itself is still inside. A terminal smaller than 80
  // x 25 gets this message before its cells are read.
  if (row > terminal.rows() || column > terminal.columns()) {
    return where + " is outside the " + std::to_string(terminal.columns()) + " x " +
           std::to_string(terminal.rows()) + " terminal";
  }
  TerminalCell wanted;
  wanted.character = CP437_TO_UNICODE[expected.character];
  // Attribute 1Fh, for example, wants foreground 15 on background 4, without blink.
  wanted.foreground = ansi_foreground(expected.attribute);
  wanted.background = ansi_background(expected.attribute);
  wanted.blink = blinks(expected.attribute);
  const TerminalCell shown = terminal.cell(row, column);
  // A cell with no ink looks the same in any foreground colour, blinking or not.
  const bool blank = is_blank_character(wanted.character);
  const bool same_character =
      blank ? is_blank_character(shown.character) : shown.character == wanted.character;
  // Reverse rules out even a blank, since it would show the foreground colour where the background
  // belongs.
  const bool same_colours =
      shown.background == wanted.background && !shown.reverse &&
      (blank || (shown.foreground == wanted.foreground && shown.blink == wanted.blink));
  const bool same = same_character && (!colours || same_colours);
  if (same) return "";
  char attribute[8];
  std::snprintf(attribute, sizeof attribute, "%02Xh", expected.attribute);
  return where + ": expected " + describe(wanted) + " (PC attribute " + attribute +
         "), the terminal shows " + describe(shown);
}

std::string first_difference(const TerminalEmulator& terminal, const ScreenMemory& expected,
                             const MatchOptions& options) {
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    // Skipped rows are not looked at at all, so they may even lie below a shorter terminal's last
    // row.
    if (std::ranges::find(options.skipped_rows, row) != options.skipped_rows.end()) continue;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      std::string difference =
          cell_difference(terminal, row, column, expected.cell(row, column), options.colours);
      if (!difference.empty()) return difference;
    }
  }
  return "";
}

bool shows(const PtySession& session, const ScreenMemory& expected, const MatchOptions& options) {
  return first_difference(session.screen(), expected, options).empty();
}

std::string wait_for_screen(PtySession& session, const ScreenMemory& expected,
                            const MatchOptions& options) {
  std::string difference;
  // The result can be ignored: the condition runs once more after a timeout, so `difference`
  // already tells how the last look went.
  session.wait_until([&] {
    difference = first_difference(session.screen(), expected, options);
    return difference.empty();
  });
  return difference;
}

}  // namespace vornapp::e2e
