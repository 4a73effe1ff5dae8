#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/terminal/terminal_dialect.h"

namespace vornapp {

// Bytes that arrived before the program's modes were set went through the terminal's own
// input settings (`settings`): where those map CR to LF (ICRNL, the usual setting), an Enter
// typed then reads as LF. Gives each back as the CR that was typed.
void restore_enters_typed_before(std::string& bytes, const termios& settings);

// Owns every mode the program sets on the terminal, and undoes them in reverse: raw input
// (no echo, no line editing, no signals from keys, no flow control), autowrap off, the
// cursor hidden, on the Linux console the keypad's application mode, and the keyboard
// protocol once pushed. No alternate screen: what the program leaves stays on the screen.
// While the modes are set, a signal handler can undo them too (the emergency restore). The
// bytes that set the modes, that undo them, and the emergency restore all come from one
// ordered list of the modes.
class TerminalModes {
 public:
  // Saves the terminal's settings and sets the program's modes; none (with `error`) when
  // the terminal's settings cannot be read or changed. A terminal of the ANSI-BBS dialect is
  // sent only the modes it knows: autowrap and the cursor's visibility.
  static std::unique_ptr<TerminalModes> enter(int tty, bool application_keypad,
                                              const TerminalDialect& dialect, std::string& error);
  static std::unique_ptr<TerminalModes> enter(int tty, bool application_keypad,
                                              std::string& error) {
    return enter(tty, application_keypad, TerminalDialect{}, error);
  }
  ~TerminalModes();  // leave()
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // The keyboard protocol with every key reported as an escape code (flags 1, 8 and 16),
  // popped again whenever the modes are undone.
  void push_keyboard_protocol();
  // Where the terminal's cursor is left when the modes are undone (the console's cursor, so
  // the shell goes on below the last text); `then_new_line` starts a fresh line from there
  // (scrolling the terminal when it is the bottom row).
  void leave_cursor_at(int row, int column, bool then_new_line = false);
  // The cursor is left where it stands and a fresh line started from there (after a line
  // written before any frame, whose place is not known).
  void leave_cursor_where_it_stands();

  // The terminal's own settings, as they were when the modes were set.
  const termios& original_settings() const { return original_; }

  // Gives the terminal back in its normal mode (for another program, or at the end) ...
  void leave();
  // ... and takes it again, all modes as they were (after that program, or a stop).
  void enter_again();

 private:
  static constexpr std::size_t MODE_COUNT = 4;
  TerminalModes(int tty, const termios& original, bool application_keypad,
                const TerminalDialect& dialect);
  // The bytes that set the modes that are on, in the list's order.
  std::string setup_bytes() const;
  // The bytes that undo them, in the reverse order, then the colours reset and the cursor
  // shown where it is left. Where that place was never told, `place_known` false leaves the
  // cursor where it is and starts a new line from there.
  std::string undo_bytes(bool place_known) const;
  void set_emergency_restore() const;

  int tty_;
  termios original_;
  termios raw_;
  TerminalDialect dialect_;
  std::array<bool, MODE_COUNT> on_{};  // which of the list's modes the program uses
  bool active_ = false;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool new_line_after_cursor_ = false;
  bool cursor_known_ = false;  // leave_cursor_at has been told where
  bool cursor_stays_ = false;  // leave_cursor_where_it_stands was asked
};

}  // namespace vornapp
