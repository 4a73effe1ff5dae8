/*
 * Clears the lock bits, then shows the title picture and slides the prompt right and back left,
 * reading a key after each print until one is Enter.
 */
#include "app/splash.h"

#include "screen/pictures/pictures.h"
#include "screen/show_screen.h"

namespace vornapp {

namespace {

// With both lock bits set, 0x60 becomes 0x20 under the first mask and 0x00 under the second.
constexpr std::uint8_t CLEAR_CAPS_LOCK = 0xBF;
constexpr std::uint8_t CLEAR_NUM_LOCK = 0xDF;

// One step of the slide: returns true when the key read after the print was Enter.
bool prompt_step(Console& console, int prompt_column, std::string_view text) {
  console.set_cursor(PROMPT_ROW, prompt_column);
  console.set_colour(PROMPT_COLOUR);
  console.wait_steps(PROMPT_DELAY);
  console.print_line(text);
  return console.read_key() == "\r";
}

}  // namespace

void reset_lock_keys(Console& console) {
  console.set_keyboard_status(console.keyboard_status() & CLEAR_CAPS_LOCK);
  console.set_keyboard_status(console.keyboard_status() & CLEAR_NUM_LOCK);
}

void run_splash(Console& console) {
  show_screen(console, SPLASH_SCREEN.first_cell(), 0);
  for (;;) {
    int prompt_column = 0;
    for (int step = 1; step <= RIGHTWARD_STEPS; ++step) {
      prompt_column = prompt_column + 1;
      if (prompt_step(console, prompt_column, PROMPT_RIGHT)) return;
    }
    // The last step right leaves the words on columns 61-72; the first step left puts them on
    // 59-70, and its two trailing blanks wipe 71 and 72.
    for (int step = 1; step <= LEFTWARD_STEPS; ++step) {
      prompt_column = prompt_column - 1;
      if (prompt_step(console, prompt_column, PROMPT_LEFT)) return;
    }
  }
}

}  // namespace vornapp
