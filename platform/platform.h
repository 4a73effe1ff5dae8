#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_event.h"
#include "platform/screen_memory.h"

namespace vornapp {

using Nanoseconds = std::chrono::nanoseconds;

// Where the console's cursor is and whether it shows (only while a line read waits).
struct CursorState {
  int row = 1;
  int column = 1;
  bool visible = false;
  friend constexpr bool operator==(const CursorState&, const CursorState&) = default;
};

// The video modes the console knows (the BIOS mode numbers).
inline constexpr std::uint8_t VIDEO_MODE_COLOUR_80X25 = 3;
inline constexpr std::uint8_t VIDEO_MODE_MONOCHROME_80X25 = 7;
inline constexpr std::uint8_t VIDEO_MODE_TOO_SMALL = 1;  // 40 x 25: not a mode the program shows

// Whether `mode` is one of the 80 x 25 text modes the program's pictures are shown in: 2, 3
// (colour) or 7 (monochrome), by the full mode number.
constexpr bool is_80x25_text_mode(std::uint8_t mode) {
  return mode == 2 || mode == VIDEO_MODE_COLOUR_80X25 || mode == VIDEO_MODE_MONOCHROME_80X25;
}

// What the PC gave the console: a display, a keyboard, a clock, standard output and the
// means to run another program. The real one drives a terminal; the tests' one is virtual,
// with virtual time and a scripted keyboard. Nothing above the console sees this.
class Platform {
 public:
  virtual ~Platform() = default;

  // Monotonic time.
  virtual Nanoseconds now() = 0;
  // Makes the display show `screen` and the cursor (the equivalent of the retrace).
  virtual void present(const ScreenMemory& screen, CursorState cursor) = 0;
  // The next input event, waiting for it until `deadline` at most (no deadline: as long
  // as it takes, or until the video mode changes). A deadline that has passed means: only
  // what has already arrived.
  virtual std::optional<InputEvent> next_event(std::optional<Nanoseconds> deadline) = 0;
  // Throws away input that has arrived but not been taken yet.
  virtual void discard_typeahead() = 0;
  // The BIOS video mode: VIDEO_MODE_COLOUR_80X25, VIDEO_MODE_MONOCHROME_80X25, or any other
  // number for a display that cannot show 80 x 25 text.
  virtual std::uint8_t video_mode() = 0;
  virtual void bell() = 0;

  // Whether standard output is the display (then its text is printed at the cursor) or
  // has been redirected (then it goes to write_standard_output).
  virtual bool standard_output_is_display() = 0;
  virtual void write_standard_output(std::string_view bytes) = 0;
  virtual bool standard_input_redirected() = 0;

  virtual std::optional<std::string> environment(const std::string& name) = 0;
  // Runs `program` with `arguments` on the display in its normal mode and waits for it to
  // end; afterwards the display is taken back and repainted whole. False if it cannot start;
  // std::bad_alloc if there is not memory enough to start it.
  virtual bool run_program(const std::string& program,
                           const std::vector<std::string>& arguments) = 0;
};

}  // namespace vornapp
