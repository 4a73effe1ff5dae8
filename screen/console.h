#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fatal_errors.h"
#include "platform/input_event.h"
#include "platform/platform.h"
#include "platform/screen_memory.h"
#include "screen/key_traps.h"
#include "screen/refused_picture.h"

namespace vornapp {

// Thrown when the program ends (its own end, the fatal report, a break). The run's outer
// loop catches it; nothing else may. The exit status is always 0.
struct ProgramEnded {};

// The length in real time of one wait step, the unit of every pause in the program.
inline constexpr Nanoseconds WAIT_STEP{60'000};

// How long the fatal report waits before it throws away the keys typed ahead.
inline constexpr Nanoseconds FATAL_REPORT_PAUSE{250'000'000};

// The most characters a line read takes.
inline constexpr std::size_t LINE_READ_LIMIT = 255;
// The longest command line the interpreter is given.
inline constexpr std::size_t COMMAND_LINE_LIMIT = 124;

// The console services: the text screen (cursor, colour, printing, cell read-back), the
// keyboard with its key traps, and the command interpreter. Every operation is one step of
// the program: before it starts, a pending key trap's handler runs (step_boundary).
class Console {
 public:
  using TrapHandler = std::function<void()>;
  // Runs a command line in-process when COMSPEC is not set (the default interpreter).
  using CommandInterpreter = std::function<void(Console&, std::string_view command_line)>;

  explicit Console(Platform& platform);

  // --- Screen ---
  // 25 blank rows in the current colour; cursor to row 1, column 1.
  void clear_screen();
  // Row 1-25, column 1-80; anything else is "Illegal function call".
  void set_cursor(int row, int column);
  // Foreground 0-31 (16-31: blinking), background 0-15 (only bits 0-2 kept).
  void set_colour(int foreground);
  void set_colour(int foreground, int background);
  // Fills cells from the cursor in the current attribute, then ends the line.
  void print_line(std::string_view text);
  // The cell as the screen shows it; character 0 reads as 32.
  std::uint8_t read_attribute(int row, int column);
  std::uint8_t read_character(int row, int column);

  // --- Keyboard ---
  // Empty when no key waits; one character for an ordinary key; 0 and the scan code for an
  // extended key.
  std::string read_key();
  // Sleeps until a key waits to be read or Ctrl+Break has been pressed (for the default
  // interpreter's pager).
  void wait_for_keyboard();
  // The PC's break check, for a command run in-process: whether Ctrl+C has been typed (it
  // waits among the keys) or Ctrl+Break pressed since the command started. A break is taken
  // with the keys typed ahead, as DOS threw them away.
  bool break_pressed();
  // Reads one typed line (without its end) into `slot`, echoed at the cursor in the current
  // colour; after Enter the cursor is at column 1 of the row below. Then, with the answer
  // stored, a pending trap's handler may run.
  void read_line_into(std::string& slot);
  // Nothing to do until input arrives: sleeps until the next input event (the menu's key
  // loop polls without waiting; this keeps an idle menu from burning a core).
  void idle_until_input();

  // --- Key traps ---
  void define_trap_key(int trap, std::uint8_t flags, std::uint8_t scan_code);
  void set_trap_handler(int trap, TrapHandler handler);
  // Arms every trap and releases the ones whose handler has run.
  void arm_all_traps();

  // --- Pacing ---
  // Counts `steps` otherwise empty wait steps; each step is a step boundary.
  void wait_steps(long steps);
  // A boundary between two steps of the program: runs a pending trap's handler.
  void step_boundary();

  // --- Commands and ending ---
  void set_default_interpreter(CommandInterpreter interpreter);
  // Runs the command line through COMSPEC (with /C), else the default interpreter, with the
  // traps suspended; its output and cursor stay.
  void run_command(std::string_view command_line);
  // Files closed, screen kept, cursor shown.
  [[noreturn]] void end_program();
  // The fatal report for `error` (its message and address), then the end.
  [[noreturn]] void fatal_error(FatalError error);

  // --- What the PC platform layer reaches directly ---
  ScreenMemory& screen_memory() { return screen_; }
  const ScreenMemory& screen_memory() const { return screen_; }
  std::uint8_t video_mode();
  // Writes to standard output as DOS did: at the cursor, character by character with CR,
  // LF, BS and BEL as controls, when it is the display; to the redirected file otherwise.
  void write_standard_output(std::string_view text);
  // The BIOS keyboard status byte at 0040:0017.
  std::uint8_t keyboard_status() const { return keys_.keyboard_status(); }
  void set_keyboard_status(std::uint8_t status) { keys_.set_keyboard_status(status); }

  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  std::uint8_t attribute() const { return attribute_; }
  // Brings the display up to date (done at every wait and before every blocking read).
  void present();
  // show_screen could not store a picture (`picture`: the screen as it would have left it)
  // because the display cannot show 80 x 25 text now; once the display can, the picture goes
  // in under what has been written since. A picture stored later forgets it.
  void keep_refused_picture(const ScreenMemory& picture) { refused_.keep(picture, screen_); }
  void forget_refused_picture() { refused_.forget(); }

 private:
  void take_waiting_input();
  void take_input_left_unread();
  // Sleeps from input to input until the traps have what `awaited` waits for; what that is.
  KeyTraps::Ready wait_until_ready(KeyTraps::Awaited awaited);
  std::optional<BufferedKey> next_line_key();
  void put_character(std::uint8_t character);
  void end_line();
  void step_back();
  [[noreturn]] void illegal_function_call();
  [[noreturn]] void end_with_break();
  [[noreturn]] void close_and_end();
  void write_teletype(std::uint8_t character);

  Platform& platform_;
  ScreenMemory screen_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool cursor_visible_ = false;
  bool wrap_pending_ = false;
  std::uint8_t attribute_ = 0x07;
  KeyTraps keys_;
  bool bell_wanted_ = false;
  CommandInterpreter default_interpreter_;
  RefusedPicture refused_;
};

}  // namespace vornapp
