#include "screen/console.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vornapp {

namespace {

// The keyboard buffer keeps this many keys typed ahead; more are refused with a beep. (The
// PC's held 15; this one is larger so that answers typed ahead are never lost, and still
// bounded so that a huge paste cannot use up memory.)
constexpr std::size_t KEYBOARD_BUFFER_LIMIT = 4096;

// How long the fatal report waits before it throws away the keys typed ahead.
constexpr Nanoseconds FATAL_REPORT_PAUSE{250'000'000};

constexpr int FIRST_USER_TRAP = 15;
constexpr int LAST_USER_TRAP = 25;

// Traps that exist from the start, matched by scan code alone on keys without the extended
// prefix: 1-10 F1-F10, 11-14 keypad 8, 4, 6, 2, and 30-31 F11-F12.
constexpr std::uint8_t builtin_trap_scan_code(int trap) {
  if (trap >= 1 && trap <= 10) return static_cast<std::uint8_t>(scan::F1 + trap - 1);
  switch (trap) {
    case 11:
      return scan::UP;
    case 12:
      return scan::LEFT;
    case 13:
      return scan::RIGHT;
    case 14:
      return scan::DOWN;
    case 30:
      return scan::F11;
    case 31:
      return scan::F12;
    default:
      return 0;
  }
}

constexpr bool trap_exists(int trap) {
  return (trap >= 1 && trap <= LAST_USER_TRAP) || trap == 30 || trap == 31;
}

// Each message's place in the module: the address that the fatal report gives.
constexpr std::string_view report_address(std::string_view message) {
  constexpr std::pair<std::string_view, std::string_view> addresses[] = {
      {"Illegal function call", "1F3A:0412"},
      {"Out of memory", "1F3A:0207"},
      {"Bad file name", "1F3A:0B9C"},
      {"Path/File access error", "1F3A:0BC8"},
      {"Permission denied", "1F3A:0BC8"},
      {"Too many files", "1F3A:0BC8"},
      {"Disk full", "1F3A:0C31"},
  };
  for (const auto& [known, address] : addresses) {
    if (known == message) return address;
  }
  return "1F3A:0000";
}

}  // namespace

Console::Console(Platform& platform) : platform_(platform) {}

// --- Screen ---

void Console::clear_screen() {
  step_boundary();
  screen_.fill(Cell{' ', attribute_});
  cursor_row_ = 1;
  cursor_column_ = 1;
  wrap_pending_ = false;
}

void Console::set_cursor(int row, int column) {
  step_boundary();
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
    illegal_function_call();
  }
  cursor_row_ = row;
  cursor_column_ = column;
  wrap_pending_ = false;
}

void Console::set_colour(int foreground) {
  set_colour(foreground, (attribute_ >> 4) & 0x07);
}

void Console::set_colour(int foreground, int background) {
  step_boundary();
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    illegal_function_call();
  }
  attribute_ = static_cast<std::uint8_t>(((background & 0x07) << 4) | (foreground & 0x0F) |
                                         (foreground > 15 ? 0x80 : 0));
}

void Console::print_line(std::string_view text) {
  step_boundary();
  for (const char character : text) put_character(static_cast<std::uint8_t>(character));
  end_line();
}

std::uint8_t Console::read_attribute(int row, int column) {
  step_boundary();
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
    illegal_function_call();
  }
  return screen_.cell(row, column).attribute;
}

std::uint8_t Console::read_character(int row, int column) {
  step_boundary();
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
    illegal_function_call();
  }
  const std::uint8_t character = screen_.cell(row, column).character;
  return character == 0 ? ' ' : character;
}

// Stores one character at the cursor in the current attribute and moves on; a character
// past column 80 first wraps to the next row (so a text that ends exactly at column 80 ends
// its line only once).
void Console::put_character(std::uint8_t character) {
  if (wrap_pending_) end_line();
  screen_.set_cell(cursor_row_, cursor_column_, Cell{character, attribute_});
  if (cursor_column_ == SCREEN_COLUMNS) {
    wrap_pending_ = true;
  } else {
    ++cursor_column_;
  }
}

// To column 1 of the next row; from row 24 or 25, rows 1-24 scroll up instead and the
// cursor stays on row 24. Row 25 never scrolls.
void Console::end_line() {
  wrap_pending_ = false;
  cursor_column_ = 1;
  if (cursor_row_ >= SCREEN_ROWS - 1) {
    scroll_up();
    cursor_row_ = SCREEN_ROWS - 1;
  } else {
    ++cursor_row_;
  }
}

void Console::scroll_up() {
  std::uint8_t* bytes = screen_.bytes();
  std::copy(bytes + ROW_BYTES, bytes + (SCREEN_ROWS - 1) * ROW_BYTES, bytes);
  for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
    screen_.set_cell(SCREEN_ROWS - 1, column, Cell{' ', attribute_});
  }
}

// One cell back over a typed character, across the wrap to the row above.
void Console::step_back() {
  if (wrap_pending_) {
    wrap_pending_ = false;
  } else if (cursor_column_ > 1) {
    --cursor_column_;
  } else if (cursor_row_ > 1) {
    --cursor_row_;
    cursor_column_ = SCREEN_COLUMNS;
  }
  screen_.set_cell(cursor_row_, cursor_column_, Cell{' ', attribute_});
}

// --- Keyboard ---

void Console::take_waiting_input() {
  while (const std::optional<InputEvent> event = platform_.next_event(platform_.now())) {
    arrived_.push_back(ArrivedInput{*event, false});
  }
}

// The arrived input meets the traps one event at a time, in the order it came, and a trap's
// handler runs as soon as its key is met: the keys after it wait until the handler is done.
// A terminal can deliver at once keys that the PC's keyboard delivered one after another,
// with the program acting on each before the next came; so a key waits where it would
// otherwise overtake the one before it.
void Console::meet_arrived_input(bool run_handlers) {
  if (run_handlers) run_pending_trap();
  while (!arrived_.empty()) {
    const ArrivedInput& next = arrived_.front();
    // Pressed after the key that ran a handler: it waits while its own trap is still held,
    // and acts once the traps are armed again.
    if (next.behind_handler && meets_held_trap(next.event)) break;
    // Pressed after an ordinary key: a trapped key waits until the program has waited once,
    // so that the program reads the ordinary key (an Enter, say) before the trap breaks in.
    if (ordinary_key_since_wait_ && meets_armed_trap(next.event)) break;
    const InputEvent event = next.event;
    arrived_.pop_front();
    take_event(event);
    if (run_handlers) run_pending_trap();
  }
}

// The program waits (for time or for a key): the keys held back behind an ordinary key may
// come now.
void Console::program_waits(bool run_handlers) {
  ordinary_key_since_wait_ = false;
  meet_arrived_input(run_handlers);
}

// Waits for the next input event and lets it meet the traps.
void Console::wait_for_input(bool run_handlers) {
  present();
  if (const std::optional<InputEvent> event = platform_.next_event(std::nullopt)) {
    arrived_.push_back(ArrivedInput{*event, false});
    meet_arrived_input(run_handlers);
  }
}

bool Console::meets_armed_trap(const InputEvent& event) const {
  const auto* key = std::get_if<KeyPress>(&event);
  if (key == nullptr || traps_suspended_) return false;
  const std::uint8_t flags = flag_byte(*key);
  for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
    if (traps_[static_cast<std::size_t>(trap)].state != Trap::State::off &&
        trap_matches(trap, *key, flags)) {
      return true;
    }
  }
  return false;
}

bool Console::meets_held_trap(const InputEvent& event) const {
  const auto* key = std::get_if<KeyPress>(&event);
  if (key == nullptr || traps_suspended_) return false;
  const std::uint8_t flags = flag_byte(*key);
  for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
    const Trap& candidate = traps_[static_cast<std::size_t>(trap)];
    if (candidate.state == Trap::State::held && candidate.handler &&
        trap_matches(trap, *key, flags)) {
      return true;
    }
  }
  return false;
}

// The flag byte a key press meets the traps with: Shift (both bits), Ctrl, Alt, the two
// locks from the keyboard status byte, and 80h for the extended prefix.
std::uint8_t Console::flag_byte(const KeyPress& key) const {
  return static_cast<std::uint8_t>(((key.modifiers & SHIFT_HELD) != 0 ? SHIFT_HELD : 0) |
                                   (key.modifiers & CTRL_HELD) | (key.modifiers & ALT_HELD) |
                                   (keyboard_status_ & (NUM_LOCK_ON | CAPS_LOCK_ON)) |
                                   (key.cursor_block ? EXTENDED_KEY : 0));
}

void Console::take_event(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    take_key(*key);
  } else if (const auto* locks = std::get_if<LockReport>(&event)) {
    // The terminal cannot switch the user's locks off: the state first reported counts as
    // the state that start-up switched off, and each later change toggles the lock's bit.
    if (last_locks_) {
      if (locks->caps_lock != last_locks_->caps_lock) keyboard_status_ ^= CAPS_LOCK_ON;
      if (locks->num_lock != last_locks_->num_lock) keyboard_status_ ^= NUM_LOCK_ON;
    }
    last_locks_ = *locks;
  } else if (std::holds_alternative<CtrlBreak>(event)) {
    break_requested_ = true;
  } else if (keyboard_buffer_.size() < KEYBOARD_BUFFER_LIMIT) {
    keyboard_buffer_.push_back(BufferedKey{0, 0, true});
  }
}

// A key press meets the armed traps before the keyboard buffer.
void Console::take_key(const KeyPress& key) {
  if (!traps_suspended_) {
    const std::uint8_t flags = flag_byte(key);
    for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
      Trap& candidate = traps_[static_cast<std::size_t>(trap)];
      if (candidate.state == Trap::State::off || !trap_matches(trap, key, flags)) continue;
      // Taken by the trap: with a handler it runs at the next step boundary (a held trap
      // keeps one press); without one the key is lost.
      if (candidate.handler) candidate.pending = true;
      return;
    }
  }
  if (keyboard_buffer_.size() >= KEYBOARD_BUFFER_LIMIT) {
    bell_wanted_ = true;
    return;
  }
  keyboard_buffer_.push_back(BufferedKey{key.character, key.scan, false});
  ordinary_key_since_wait_ = true;
}

bool Console::trap_matches(int trap, const KeyPress& key, std::uint8_t flags) const {
  if (trap >= FIRST_USER_TRAP && trap <= LAST_USER_TRAP) {
    const Trap& user = traps_[static_cast<std::size_t>(trap)];
    return user.defined && user.flags == flags && user.scan_code == key.scan;
  }
  const std::uint8_t scan_code = builtin_trap_scan_code(trap);
  return scan_code != 0 && key.scan == scan_code && !key.cursor_block;
}

void Console::run_pending_trap() {
  if (traps_suspended_) return;
  for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
    Trap& candidate = traps_[static_cast<std::size_t>(trap)];
    if (!candidate.pending || candidate.state != Trap::State::on || !candidate.handler) continue;
    candidate.pending = false;
    candidate.state = Trap::State::held;
    // Input that had arrived before the handler started is held back until it ends (the
    // program's handlers end by continuing elsewhere). A terminal can deliver several keys
    // at once where the PC's keyboard delivered them one after another: so they still act
    // in the order pressed, while a key that arrives during the handler breaks in at once.
    const HeldBack held_back(*this);
    candidate.handler();
  }
}

Console::HeldBack::HeldBack(Console& console) : console_(console) {
  console_.held_back_.push_back(std::move(console_.arrived_));
  console_.arrived_.clear();
}

Console::HeldBack::~HeldBack() {
  std::deque<ArrivedInput> older = std::move(console_.held_back_.back());
  console_.held_back_.pop_back();
  for (ArrivedInput& input : older) input.behind_handler = true;
  older.insert(older.end(), console_.arrived_.begin(), console_.arrived_.end());
  console_.arrived_ = std::move(older);
}

std::string Console::read_key() {
  step_boundary();
  while (!keyboard_buffer_.empty()) {
    const BufferedKey key = keyboard_buffer_.front();
    keyboard_buffer_.pop_front();
    if (key.unmappable) continue;
    if (key.character != 0) return std::string(1, static_cast<char>(key.character));
    return std::string{'\0', static_cast<char>(key.scan)};
  }
  return {};
}

std::string Console::wait_for_key() {
  step_boundary();
  for (;;) {
    std::string key = read_key();
    if (!key.empty()) return key;
    program_waits(true);
    if (keyboard_buffer_.empty()) wait_for_input(true);
  }
}

void Console::idle_until_input() {
  step_boundary();
  if (!keyboard_buffer_.empty()) return;
  program_waits(true);
  if (keyboard_buffer_.empty() && arrived_.empty()) wait_for_input(true);
}

// The next key for a line read, waiting for it with the cursor shown. Trapped keys do not
// come here; their handlers wait until the read has ended.
std::optional<Console::BufferedKey> Console::next_line_key() {
  for (;;) {
    if (break_requested_) return std::nullopt;
    if (!keyboard_buffer_.empty()) {
      const BufferedKey key = keyboard_buffer_.front();
      keyboard_buffer_.pop_front();
      return key;
    }
    program_waits(false);
    if (keyboard_buffer_.empty() && !break_requested_) wait_for_input(false);
  }
}

void Console::read_line_into(std::string& slot) {
  step_boundary();
  std::string line;
  cursor_visible_ = true;
  for (;;) {
    const std::optional<BufferedKey> key = next_line_key();
    if (!key || key->character == 3) end_with_break();  // Ctrl+Break, or Ctrl+C
    if (key->unmappable) {
      bell_wanted_ = true;
    } else if (key->character == '\r') {
      break;
    } else if (key->character == 8) {
      if (!line.empty()) {
        line.pop_back();
        step_back();
      }
    } else if (key->character == 27) {
      for (; !line.empty(); line.pop_back()) step_back();
    } else if (key->character >= 32) {
      if (line.size() >= LINE_READ_LIMIT) {
        bell_wanted_ = true;
      } else {
        line.push_back(static_cast<char>(key->character));
        put_character(key->character);
      }
    }
    // Extended keys and the other control characters are not part of a line.
  }
  cursor_visible_ = false;
  end_line();
  slot = std::move(line);
  step_boundary();
}

// --- Key traps ---

void Console::define_trap_key(int trap, std::uint8_t flags, std::uint8_t scan_code) {
  step_boundary();
  if (trap < FIRST_USER_TRAP || trap > LAST_USER_TRAP) illegal_function_call();
  Trap& user = traps_[static_cast<std::size_t>(trap)];
  user.defined = true;
  user.flags = flags;
  user.scan_code = scan_code;
}

void Console::set_trap_handler(int trap, TrapHandler handler) {
  step_boundary();
  if (!trap_exists(trap)) illegal_function_call();
  traps_[static_cast<std::size_t>(trap)].handler = std::move(handler);
}

void Console::arm_all_traps() {
  step_boundary();
  for (int trap = 1; trap <= TRAP_COUNT; ++trap) {
    if (trap_exists(trap)) traps_[static_cast<std::size_t>(trap)].state = Trap::State::on;
  }
}

// --- Pacing ---

void Console::step_boundary() {
  take_waiting_input();
  meet_arrived_input();
}

void Console::wait_steps(long steps) {
  step_boundary();
  if (steps < 1) return;
  program_waits(true);
  present();
  // Every step is a boundary: a key that arrives during the wait is taken at once, and a
  // trap it fires runs then. Between keys the wait sleeps until its deadline.
  const Nanoseconds deadline = platform_.now() + steps * WAIT_STEP;
  while (const std::optional<InputEvent> event = platform_.next_event(deadline)) {
    arrived_.push_back(ArrivedInput{*event, false});
    meet_arrived_input();
  }
}

// --- Commands and ending ---

void Console::set_default_interpreter(CommandInterpreter interpreter) {
  default_interpreter_ = std::move(interpreter);
}

void Console::run_command(std::string_view command_line) {
  step_boundary();
  if (command_line.size() > COMMAND_LINE_LIMIT) illegal_function_call();
  // An empty COMSPEC names no interpreter (the PC's environment could not hold one).
  std::optional<std::string> interpreter = platform_.environment("COMSPEC");
  if (interpreter && interpreter->empty()) interpreter.reset();
  if (!interpreter && !default_interpreter_) illegal_function_call();
  present();
  // The trap service is suspended while the command runs: keys, arrows included, go to it.
  struct TrapsSuspended {
    bool& flag;
    explicit TrapsSuspended(bool& suspended) : flag(suspended) { flag = true; }
    ~TrapsSuspended() { flag = false; }
    TrapsSuspended(const TrapsSuspended&) = delete;
    TrapsSuspended& operator=(const TrapsSuspended&) = delete;
  } suspended(traps_suspended_);
  if (interpreter) {
    if (!platform_.run_program(*interpreter, {"/C", std::string(command_line)})) {
      illegal_function_call();
    }
  } else {
    default_interpreter_(*this, command_line);
  }
}

void Console::end_program() {
  cursor_visible_ = true;
  present();
  throw ProgramEnded{};
}

void Console::fatal_error(std::string_view message) {
  traps_suspended_ = true;
  std::string report = "\r\n";
  report += message;
  report += " in module VORNAPP  at address ";
  report += report_address(message);
  report += "\r\n";
  write_standard_output(report);
  close_and_end();
}

void Console::illegal_function_call() {
  fatal_error("Illegal function call");
}

void Console::end_with_break() {
  traps_suspended_ = true;
  cursor_visible_ = false;
  if (wrap_pending_) end_line();  // the cursor stands past a line that filled column 80
  for (const char character : std::string_view("*Break*")) {
    write_teletype(static_cast<std::uint8_t>(character));
  }
  close_and_end();
}

// The end of a failed run, from the closing of files on: unless standard input or output
// is redirected, "Hit any key to return to system" and one key.
void Console::close_and_end() {
  if (!platform_.standard_input_redirected() && platform_.standard_output_is_display()) {
    write_standard_output("\r\nHit any key to return to system");
    present();
    const Nanoseconds pause_end = platform_.now() + FATAL_REPORT_PAUSE;
    while (platform_.next_event(pause_end)) {
    }
    platform_.discard_typeahead();
    arrived_.clear();
    keyboard_buffer_.clear();
    for (;;) {
      // Any key: Ctrl+Break and a character the code page lacks are key presses too.
      const std::optional<InputEvent> event = platform_.next_event(std::nullopt);
      if (event && !std::holds_alternative<LockReport>(*event)) break;
    }
    write_standard_output("\r\n");
  }
  end_program();
}

// --- What the PC platform layer reaches directly ---

std::uint8_t Console::video_mode() {
  return platform_.video_mode();
}

void Console::write_standard_output(std::string_view text) {
  if (!platform_.standard_output_is_display()) {
    platform_.write_standard_output(text);
    return;
  }
  for (const char character : text) write_teletype(static_cast<std::uint8_t>(character));
}

// Output as the BIOS teletype writes it: the character only, in the colour already in the
// cell; CR, LF, BS and BEL as controls; the whole screen scrolls at the bottom.
void Console::write_teletype(std::uint8_t character) {
  switch (character) {
    case '\r':
      cursor_column_ = 1;
      break;
    case '\n':
      if (cursor_row_ == SCREEN_ROWS) {
        std::uint8_t* bytes = screen_.bytes();
        std::copy(bytes + ROW_BYTES, bytes + SCREEN_BYTES, bytes);
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
          screen_.set_cell(SCREEN_ROWS, column, Cell{' ', 0x07});
        }
      } else {
        ++cursor_row_;
      }
      break;
    case 7:
      bell_wanted_ = true;
      break;
    case 8:
      if (cursor_column_ > 1) --cursor_column_;
      break;
    default: {
      const Cell old = screen_.cell(cursor_row_, cursor_column_);
      screen_.set_cell(cursor_row_, cursor_column_, Cell{character, old.attribute});
      if (cursor_column_ < SCREEN_COLUMNS) {
        ++cursor_column_;
      } else {
        cursor_column_ = 1;
        write_teletype('\n');
      }
    }
  }
  wrap_pending_ = false;
}

void Console::present() {
  platform_.present(screen_, CursorState{cursor_row_, cursor_column_, cursor_visible_});
  if (bell_wanted_) {
    bell_wanted_ = false;
    platform_.bell();
  }
}

}  // namespace vornapp
