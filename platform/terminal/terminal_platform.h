#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_memory.h"
#include "platform/terminal/input_pump.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/start_queries.h"
#include "platform/terminal/terminal_capabilities.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_signals.h"

namespace vornapp {

// The PC the console runs on, made of the controlling terminal: the display is the
// terminal's cells, the keyboard its input, the clock the steady clock, and a command is a
// child program run on the terminal in its normal mode.
class TerminalPlatform : public Platform {
 public:
  // Takes the controlling terminal (/dev/tty) into the program's modes. None, with a
  // one-line `error`, when there is no terminal or it cannot be set up; none with `error`
  // empty when the user left at the small window's notice with Ctrl+C.
  static std::unique_ptr<TerminalPlatform> open(std::string& error);
  // Gives the terminal back, its cursor at the console's cursor.
  ~TerminalPlatform() override;
  TerminalPlatform(const TerminalPlatform&) = delete;
  TerminalPlatform& operator=(const TerminalPlatform&) = delete;

  Nanoseconds now() override;
  void present(const ScreenMemory& screen, CursorState cursor) override;
  std::optional<InputEvent> next_event(std::optional<Nanoseconds> deadline) override;
  void discard_typeahead() override;
  std::uint8_t video_mode() override;
  void bell() override;
  bool standard_output_is_display() override;
  void write_standard_output(std::string_view bytes) override;
  bool standard_input_redirected() override;
  std::optional<std::string> environment(const std::string& name) override;
  bool run_program(const std::string& program, const std::vector<std::string>& arguments) override;

 private:
  explicit TerminalPlatform(int tty);
  // Before the program's first step, a window smaller than 80 x 25 is named in one line and
  // waited on, as a PC's user set the video mode before starting a program: true when a
  // resize makes it large enough or Enter is pressed (the program then starts as it would),
  // false on Ctrl+C.
  bool wait_for_large_enough_window();
  // What was typed before the program took the terminal, fed to the decoder first.
  void take_keys_typed_before();
  // The start's questions in one round trip: the keyboard protocol, and the character set
  // where TERM and the locale leave it open; what the terminal answers is put in force.
  void ask_the_terminal();
  void leave_cursor_below_text();

  // The terminal's size now (80 x 25 when it does not say).
  TerminalSize query_size() const;
  // Acts on what the signal handlers noted, a resize or a continue after a stop: the size
  // asked again and the next frame sent whole. True if there was anything. The notes are
  // flags; the wake-up pipe is emptied by the wait it wakes.
  bool take_signal_notes();
  // Brings the terminal up to date with the last presented screen.
  void refresh();
  void send(std::string_view bytes);
  [[noreturn]] void hang_up();

  int tty_;
  TerminalProfile profile_;
  TerminalSignals signals_;
  std::unique_ptr<TerminalModes> modes_;
  TtyInputLine line_;
  InputPump pump_;
  std::deque<InputEvent> typed_;  // keys that came with the start's answers
  LateProbeAnswer late_probe_;    // the character set probe's answer, if it comes late
  Renderer renderer_;
  TerminalSize size_{SCREEN_ROWS, SCREEN_COLUMNS};
  std::uint8_t shown_mode_;  // colour or monochrome, as the renderer shows cells
  ScreenMemory shown_screen_;
  CursorState shown_cursor_;
  bool presented_ = false;
  bool bell_rung_ = false;
  bool output_is_display_ = false;
};

}  // namespace vornapp
