#pragma once

namespace vornapp {

// How the program speaks to a terminal: the character set of its cells and input, and the
// colour writer. Most terminals take UTF-8 and the full SGR colours with synchronized
// output; a PC or bulletin-board ANSI terminal takes code page 437 bytes, one per cell, and
// "ANSI-BBS" (SGR 30-37 with bold for the bright foregrounds, 40-47 for backgrounds) with
// no private mode but autowrap and the cursor's visibility, and no query.
enum class CharacterSet { utf8, cp437 };

struct TerminalDialect {
  CharacterSet characters = CharacterSet::utf8;
  bool bright_as_bold = false;       // bright foregrounds as bold + 30-37, not 90-97
  bool synchronized_output = true;   // frames inside private mode 2026
  bool resets_foreign_state = true;  // the xterm modes a program run on it may have left
  bool asks_keyboard_protocol = true;

  static constexpr TerminalDialect ansi_bbs() {
    return {CharacterSet::cp437, true, false, false, false};
  }
  friend constexpr bool operator==(const TerminalDialect&, const TerminalDialect&) = default;
};

}  // namespace vornapp
