#include "platform/terminal/terminal_modes.h"

#include <cerrno>
#include <cstring>

#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/tty_io.h"

namespace vornapp {

namespace {

// Each mode: what sets it, and what undoes it.
struct Mode {
  const char* set;
  const char* undo;
};
constexpr Mode AUTOWRAP_OFF = {"\x1b[?7l", "\x1b[?7h"};
constexpr Mode CURSOR_HIDDEN = {"\x1b[?25l", "\x1b[?25h"};
constexpr Mode APPLICATION_KEYPAD = {"\x1b=", "\x1b>"};
constexpr Mode KEYBOARD_PROTOCOL = {"\x1b[>25u", "\x1b[<u"};
constexpr const char* RESET_COLOURS = "\x1b[0m";

bool set_terminal(int tty, const termios& settings) {
  while (tcsetattr(tty, TCSADRAIN, &settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

termios raw_settings(const termios& original) {
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::unique_ptr<TerminalModes> TerminalModes::enter(int tty, bool application_keypad,
                                                    std::string& error) {
  termios original{};
  if (tcgetattr(tty, &original) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TerminalModes> modes(new TerminalModes(tty, original, application_keypad));
  if (!set_terminal(tty, modes->raw_)) {
    error = std::string("cannot change the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  modes->active_ = true;
  (void)write_all(tty, modes->setup_bytes());
  modes->set_emergency_restore();
  return modes;
}

TerminalModes::TerminalModes(int tty, const termios& original, bool application_keypad)
    : tty_(tty),
      original_(original),
      raw_(raw_settings(original)),
      application_keypad_(application_keypad) {}

TerminalModes::~TerminalModes() {
  leave();
}

// Ends a synchronized update, so that a terminal shows what it was sent.
constexpr std::string_view SYNCHRONIZED_UPDATE_END = "\x1b[?2026l";

// What a program run on the terminal may have left set that would spoil the screen's cells
// or send input the program does not expect: insert mode, origin mode, a scroll region,
// another character set in G0 or shifted out, the alternate screen, mouse reporting in any
// of its forms, and bracketed paste.
constexpr std::string_view TERMINAL_STATE_RESET =
    "\x1b[4l\x1b[?6l\x1b[r\x1b(B\x0f\x1b[?1049l"
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?2004l";

std::string TerminalModes::setup_bytes() const {
  std::string bytes = std::string(TERMINAL_STATE_RESET) + AUTOWRAP_OFF.set + CURSOR_HIDDEN.set;
  if (application_keypad_) bytes += APPLICATION_KEYPAD.set;
  if (keyboard_protocol_) bytes += KEYBOARD_PROTOCOL.set;
  return bytes;
}

std::string TerminalModes::undo_bytes() const {
  std::string bytes;
  if (keyboard_protocol_) bytes += KEYBOARD_PROTOCOL.undo;
  if (application_keypad_) bytes += APPLICATION_KEYPAD.undo;
  bytes += AUTOWRAP_OFF.undo;
  bytes += RESET_COLOURS;
  bytes += "\x1b[" + std::to_string(cursor_row_) + ';' + std::to_string(cursor_column_) + 'H';
  if (new_line_after_cursor_) bytes += "\r\n";
  bytes += CURSOR_HIDDEN.undo;
  return bytes;
}

void TerminalModes::set_emergency_restore() const {
  std::string bytes(SYNCHRONIZED_UPDATE_END);  // a frame may have been cut off halfway
  if (keyboard_protocol_) bytes += KEYBOARD_PROTOCOL.undo;
  if (application_keypad_) bytes += APPLICATION_KEYPAD.undo;
  bytes += AUTOWRAP_OFF.undo;
  bytes += RESET_COLOURS;
  bytes += CURSOR_HIDDEN.undo;
  if (cursor_known_) {
    bytes += "\x1b[" + std::to_string(cursor_row_) + ';' + std::to_string(cursor_column_) + 'H';
    if (new_line_after_cursor_) bytes += "\r\n";
  } else {
    bytes += "\r\n";  // nothing shown yet: a fresh line from wherever the cursor is
  }
  vornapp::set_emergency_restore(tty_, original_, bytes);
}

void TerminalModes::push_keyboard_protocol() {
  if (keyboard_protocol_) return;
  keyboard_protocol_ = true;
  if (active_) {
    (void)write_all(tty_, KEYBOARD_PROTOCOL.set);
    set_emergency_restore();
  }
}

void TerminalModes::leave_cursor_at(int row, int column, bool then_new_line) {
  const bool changed = row != cursor_row_ || column != cursor_column_ ||
                       then_new_line != new_line_after_cursor_ || !cursor_known_;
  cursor_row_ = row;
  cursor_column_ = column;
  new_line_after_cursor_ = then_new_line;
  cursor_known_ = true;
  if (changed && active_) set_emergency_restore();
}

void TerminalModes::leave() {
  if (!active_) return;
  clear_emergency_restore();
  (void)write_all(tty_, undo_bytes());
  (void)set_terminal(tty_, original_);
  active_ = false;
}

void TerminalModes::enter_again() {
  // After a stop the terminal may have been changed behind the program's back; set every
  // mode again whether or not it seems set.
  (void)set_terminal(tty_, raw_);
  (void)write_all(tty_, setup_bytes());
  active_ = true;
  set_emergency_restore();
}

}  // namespace vornapp
