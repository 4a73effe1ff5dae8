#include "screen/console.h"

#include <string>
#include <utility>

namespace vornapp {

Console::Console(Platform& platform) : platform_(platform) {}

// --- Screen ---

void Console::clear_screen() {
  step_boundary();
  screen_.fill(Cell{' ', attribute_});
  refused_.forget();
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
    screen_.scroll_up(SCREEN_ROWS - 1, Cell{' ', attribute_});
    cursor_row_ = SCREEN_ROWS - 1;
  } else {
    ++cursor_row_;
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

// What has arrived, as far as there is room for it: the rest waits in the terminal.
void Console::take_waiting_input() {
  for (;;) {
    if (!keys_.has_room()) {
      keys_.input_left_waiting();
      return;
    }
    const std::optional<InputEvent> event = platform_.next_event(platform_.now());
    if (!event) {
      keys_.all_input_taken();
      return;
    }
    keys_.arrive(*event);
  }
}

KeyTraps::Ready Console::wait_until_ready(KeyTraps::Awaited awaited) {
  for (;;) {
    if (const KeyTraps::Ready ready = keys_.ready_for(awaited); ready != KeyTraps::Ready::nothing) {
      return ready;
    }
    present();
    if (const std::optional<InputEvent> event = platform_.next_event(std::nullopt)) {
      keys_.arrive(*event);
    }
  }
}

std::string Console::read_key() {
  step_boundary();
  while (const std::optional<BufferedKey> key = keys_.take_held_key()) {
    if (key->unmappable) continue;
    if (key->character != 0) return std::string(1, static_cast<char>(key->character));
    return std::string{'\0', static_cast<char>(key->scan)};
  }
  return {};
}

void Console::wait_for_keyboard() {
  step_boundary();
  wait_until_ready(KeyTraps::Awaited::key);
}

bool Console::break_pressed() {
  step_boundary();
  return keys_.take_break();
}

void Console::idle_until_input() {
  step_boundary();
  wait_until_ready(KeyTraps::Awaited::input);
}

// The next key for a line read, waiting for it with the cursor shown; none for Ctrl+Break.
// Trapped keys do not come here; their handlers wait until the read has ended.
std::optional<BufferedKey> Console::next_line_key() {
  if (wait_until_ready(KeyTraps::Awaited::line_key) == KeyTraps::Ready::break_request) {
    return std::nullopt;
  }
  return keys_.take_key();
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
  keys_.define_user_trap(trap, flags, scan_code);
}

void Console::set_trap_handler(int trap, TrapHandler handler) {
  step_boundary();
  if (!trap_exists(trap)) illegal_function_call();
  keys_.set_handler(trap, std::move(handler));
}

void Console::arm_all_traps() {
  step_boundary();
  keys_.arm_all();
}

// --- Pacing ---

void Console::step_boundary() {
  take_waiting_input();
  keys_.meet_arrived();
}

void Console::wait_steps(long steps) {
  step_boundary();
  if (steps < 1) return;
  keys_.program_waits();
  present();
  // Every step is a boundary: a key that arrives during the wait is taken at once, and a
  // trap it fires runs then. Between keys the wait sleeps until its deadline.
  const Nanoseconds deadline = platform_.now() + steps * WAIT_STEP;
  while (const std::optional<InputEvent> event = platform_.next_event(deadline)) {
    keys_.arrive(*event);
    keys_.meet_arrived();
  }
  keys_.all_input_taken();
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
    KeyTraps& traps;
    explicit TrapsSuspended(KeyTraps& keys) : traps(keys) { traps.set_suspended(true); }
    ~TrapsSuspended() { traps.set_suspended(false); }
    TrapsSuspended(const TrapsSuspended&) = delete;
    TrapsSuspended& operator=(const TrapsSuspended&) = delete;
  } suspended(keys_);
  // A Ctrl+Break pressed while the command runs is the command's; one pressed before it
  // still counts for the next line read.
  const bool break_before = keys_.exchange_break_request(false);
  if (interpreter) {
    if (!platform_.run_program(*interpreter, {"/C", std::string(command_line)})) {
      illegal_function_call();
    }
  } else {
    default_interpreter_(*this, command_line);
  }
  take_input_left_unread();
  keys_.exchange_break_request(break_before);
}

// What the command left unread was typed while no trap could take it: on the PC it lay in the
// keyboard buffer as ordinary keys, which the menu's key loop takes and drops. So it goes to
// the buffer now, before the traps act again, as far as the buffer has room (the rest is
// refused, as any key is then). The terminal holds less than that, so the loop ends however
// fast keys keep coming.
void Console::take_input_left_unread() {
  for (std::size_t taken = 0; taken < TYPED_AHEAD_LIMIT; ++taken) {
    const std::optional<InputEvent> event = platform_.next_event(platform_.now());
    if (!event) return;
    keys_.arrive_unread(*event);
  }
}

void Console::end_program() {
  cursor_visible_ = true;
  present();
  throw ProgramEnded{};
}

void Console::fatal_error(FatalError error) {
  keys_.set_suspended(true);
  const FatalErrorReport& failure = report_of(error);
  std::string report = "\r\n";
  report += failure.message;
  report += " in module VORNAPP  at address ";
  report += failure.address;
  report += "\r\n";
  write_standard_output(report);
  close_and_end();
}

void Console::illegal_function_call() {
  fatal_error(FatalError::illegal_function_call);
}

void Console::end_with_break() {
  keys_.set_suspended(true);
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
    keys_.discard_input();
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
        screen_.scroll_up(SCREEN_ROWS, Cell{' ', 0x07});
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
  if (refused_.kept() && is_80x25_text_mode(platform_.video_mode())) refused_.lay_under(screen_);
  platform_.present(screen_, CursorState{cursor_row_, cursor_column_, cursor_visible_});
  if (keys_.take_refusal()) bell_wanted_ = true;
  if (bell_wanted_) {
    bell_wanted_ = false;
    platform_.bell();
  }
}

}  // namespace vornapp
