#include "platform/terminal/terminal_modes.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/terminal/control_sequences.h"
#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/tty_io.h"
#include "posix/full_write.h"

namespace vornapp {

namespace {

// A mode of the terminal: what sets it, and what undoes it.
struct Mode {
  std::string_view set;
  std::string_view undo;
};

// The program's modes in the order they are set; giving the terminal back undoes them in
// the reverse order. The hidden cursor is shown by the last step of giving it back instead,
// once it stands where it is left, so that it never shows at the last frame's place.
enum ModeName : std::size_t { AUTOWRAP_OFF, CURSOR_HIDDEN, APPLICATION_KEYPAD, KEYBOARD_PROTOCOL };
constexpr std::array<Mode, 4> MODES = {{
    {"\x1b[?7l", "\x1b[?7h"},
    {CURSOR_HIDE, ""},
    {"\x1b=", "\x1b>"},
    // The kitty keyboard protocol: flags 1, 8 and 16 pushed (every key as an escape code),
    // and popped.
    {"\x1b[>25u", "\x1b[<u"},
}};

// What a program run on the terminal may have left set that would spoil the screen's cells
// or send input the program does not expect: insert mode, origin mode, a scroll region,
// another character set in G0 or shifted out, the alternate screen, mouse reporting in any
// of its forms, and bracketed paste. Sent before the modes whenever the terminal is taken.
constexpr std::string_view TERMINAL_STATE_RESET =
    "\x1b[4l\x1b[?6l\x1b[r\x1b(B\x0f\x1b[?1049l"
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?2004l";
constexpr std::string_view RESET_COLOURS = "\x1b[0m";

// The program's raw input settings made from the terminal's own.
termios raw_settings(const termios& original) {
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool set_terminal(int tty, const termios& settings) {
  while (tcsetattr(tty, TCSADRAIN, &settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

void restore_enters_typed_before(std::string& bytes, const termios& settings) {
  const tcflag_t mapping = settings.c_iflag & (ICRNL | INLCR | IGNCR);
  if (mapping != ICRNL) return;  // no mapping, or one that cannot be undone
  for (char& byte : bytes) {
    if (byte == '\n') byte = '\r';
  }
}

std::unique_ptr<TerminalModes> TerminalModes::enter(int tty, bool application_keypad,
                                                    const TerminalDialect& dialect,
                                                    std::string& error) {
  termios original{};
  if (tcgetattr(tty, &original) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TerminalModes> modes(
      new TerminalModes(tty, original, application_keypad, dialect));
  if (!set_terminal(tty, modes->raw_)) {
    error = std::string("cannot change the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  modes->active_ = true;
  (void)vornapp_posix::write_all(tty, modes->setup_bytes());
  modes->set_emergency_restore();
  return modes;
}

TerminalModes::TerminalModes(int tty, const termios& original, bool application_keypad,
                             const TerminalDialect& dialect)
    : tty_(tty), original_(original), raw_(raw_settings(original)), dialect_(dialect) {
  static_assert(MODES.size() == MODE_COUNT);
  on_[AUTOWRAP_OFF] = true;
  on_[CURSOR_HIDDEN] = true;
  on_[APPLICATION_KEYPAD] = application_keypad;
}

TerminalModes::~TerminalModes() {
  leave();
}

std::string TerminalModes::setup_bytes() const {
  // An ANSI-BBS terminal knows none of those modes; it would show "(B" and the shift-in byte
  // as text.
  std::string bytes(dialect_.resets_foreign_state ? TERMINAL_STATE_RESET : "");
  for (std::size_t mode = 0; mode < MODES.size(); ++mode) {
    if (on_[mode]) bytes += MODES[mode].set;
  }
  return bytes;
}

std::string TerminalModes::undo_bytes(bool place_known) const {
  std::string bytes;
  for (std::size_t mode = MODES.size(); mode-- > 0;) {
    if (on_[mode]) bytes += MODES[mode].undo;
  }
  bytes += RESET_COLOURS;
  if (place_known) append_cursor_position(bytes, cursor_row_, cursor_column_);
  bytes += CURSOR_SHOW;
  if (new_line_after_cursor_ || !place_known) bytes += "\r\n";
  return bytes;
}

void TerminalModes::set_emergency_restore() const {
  // A frame may have been cut off halfway. Before anything was shown, the cursor stays
  // where it is, below the shell's last text, and a fresh line starts from there.
  const std::string bytes =
      std::string(dialect_.synchronized_output ? SYNCHRONIZED_UPDATE_END : "") +
      undo_bytes(cursor_known_);
  vornapp::set_emergency_restore(tty_, original_, bytes);
}

void TerminalModes::push_keyboard_protocol() {
  if (on_[KEYBOARD_PROTOCOL]) return;
  on_[KEYBOARD_PROTOCOL] = true;
  if (active_) {
    (void)vornapp_posix::write_all(tty_, MODES[KEYBOARD_PROTOCOL].set);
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
  cursor_stays_ = false;
  if (changed && active_) set_emergency_restore();
}

void TerminalModes::leave_cursor_where_it_stands() {
  cursor_known_ = false;
  cursor_stays_ = true;
  if (active_) set_emergency_restore();
}

void TerminalModes::leave() {
  if (!active_) return;
  clear_emergency_restore();
  // Unless told otherwise, the cursor is left at the top left.
  (void)vornapp_posix::write_all(tty_, undo_bytes(/*place_known=*/!cursor_stays_));
  (void)set_terminal(tty_, original_);
  active_ = false;
}

void TerminalModes::enter_again() {
  // After a stop the terminal may have been changed behind the program's back; set every
  // mode again whether or not it seems set.
  (void)set_terminal(tty_, raw_);
  (void)vornapp_posix::write_all(tty_, setup_bytes());
  active_ = true;
  set_emergency_restore();
}

}  // namespace vornapp
