// Bytes the renderer sends for the program's own screen changes, against the least that
// could bring the terminal up to date, and the time a render takes. Prints figures only.
//
//   build/bench/render_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "bench/least_bytes.h"
#include "platform/screen_memory.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/text_style.h"
#include "screen/pictures/pictures.h"

namespace {

using namespace vornapp;

constexpr TerminalSize STANDARD{SCREEN_ROWS, SCREEN_COLUMNS};
// Both texts are 14 cells wide and carry blanks on the side the prompt moves away from, so each
// print wipes what the last one left. Going right, the leading blank covers the old P. The left
// text needs two trailing blanks because the turn goes from column 60 to 59 and swaps texts: the
// old "!" stands at 72, the new one at 70.
constexpr std::string_view PROMPT_RIGHT = " Press Enter! ";
constexpr std::string_view PROMPT_LEFT = "Press Enter!  ";
constexpr std::uint8_t PROMPT_ATTRIBUTE = 0x0D;
constexpr std::uint8_t HIGHLIGHT_ATTRIBUTE = 0x1F;

// Writes over the cells in place without clipping or wrapping, so the caller keeps the text inside
// the row: 14 characters from column 60 end at column 73.
void put_text(ScreenMemory& screen, int row, int column, std::string_view text,
              std::uint8_t attribute) {
  for (char character : text) {
    screen.set_cell(row, column++, Cell{static_cast<std::uint8_t>(character), attribute});
  }
}

struct Figures {
  std::size_t updates = 0;
  std::size_t sent = 0;
  std::size_t least = 0;
  std::size_t most_sent = 0;
  double worst_ratio = 0;

  // An update whose least is zero still counts in the averages, but is left out of the worst
  // ratio, which would otherwise divide by zero.
  void add(std::size_t sent_now, std::size_t least_now) {
    ++updates;
    sent += sent_now;
    least += least_now;
    most_sent = std::max(most_sent, sent_now);
    if (least_now > 0) {
      worst_ratio =
          std::max(worst_ratio, static_cast<double>(sent_now) / static_cast<double>(least_now));
    }
  }
  // Divides by `updates`, so at least one add() must come first.
  void print(const char* name) const {
    std::printf("%-34s %5zu updates  %7.1f bytes each (least %6.1f)  most %4zu  worst %.2fx\n",
                name, updates, static_cast<double>(sent) / static_cast<double>(updates),
                static_cast<double>(least) / static_cast<double>(updates), most_sent, worst_ratio);
  }
};

// Every print of two cycles of the title screen's sliding prompt.
Figures prompt_steps(std::uint8_t mode) {
  ScreenMemory screen = screen_of(SPLASH_SCREEN);
  Renderer renderer;
  (void)renderer.render(screen, {}, STANDARD, mode);
  Figures figures;
  for (int cycle = 0; cycle < 2; ++cycle) {
    // One cycle is 119 prints: steps 0 to 59 go right over columns 1 to 60, steps 60 to 118 go
    // left from 119 - 60 = 59 back to 1, so neither end is printed twice in a row within a cycle.
    for (int step = 0; step < 119; ++step) {
      const bool right = step < 60;
      const int column = right ? step + 1 : 119 - step;
      // Copied before put_text changes `screen`, since least_bytes needs both states.
      const ScreenMemory before = screen;
      put_text(screen, 23, column, right ? PROMPT_RIGHT : PROMPT_LEFT, PROMPT_ATTRIBUTE);
      figures.add(renderer.render(screen, {}, STANDARD, mode).size(), least_bytes(before, screen));
    }
  }
  return figures;
}

// The highlight bar down the menu and back up.
Figures highlight_moves(std::uint8_t mode) {
  const ScreenMemory menu = screen_of(MENU_SCREEN);
  // Builds each picture from the untouched menu, so just one bar is lit: 29 cells on row 16 +
  // item, with their characters kept and only the attribute replaced.
  auto highlighted = [&](int item) {
    ScreenMemory screen = menu;
    for (int column = 27; column <= 55; ++column) {
      Cell cell = screen.cell(16 + item, column);
      cell.attribute = HIGHLIGHT_ATTRIBUTE;
      screen.set_cell(16 + item, column, cell);
    }
    return screen;
  };
  Renderer renderer;
  ScreenMemory shown = highlighted(1);
  (void)renderer.render(shown, {}, STANDARD, mode);
  Figures figures;
  // Item 1 is already drawn, so the walk starts at 2; its eight moves end on item 1 again. Each
  // move clears one bar and lights another.
  for (int item : {2, 3, 4, 5, 4, 3, 2, 1}) {
    const ScreenMemory next = highlighted(item);
    figures.add(renderer.render(next, {}, STANDARD, mode).size(), least_bytes(shown, next));
    shown = next;
  }
  return figures;
}

void full_repaints(std::uint8_t mode) {
  const struct {
    const char* name;
    const ScreenImage* image;
  } pictures[] = {{"SPLASH_SCREEN", &SPLASH_SCREEN},
                  {"MENU_SCREEN", &MENU_SCREEN},
                  {"COURIER_SCREEN", &COURIER_SCREEN},
                  {"SITE_SCREEN", &SITE_SCREEN}};
  for (const auto& entry : pictures) {
    // A new renderer for each picture, so no earlier picture can lower its count.
    Renderer renderer;
    const std::size_t bytes = renderer.render(screen_of(*entry.image), {}, STANDARD, mode).size();
    std::printf("whole %-28s %5zu bytes\n", entry.name, bytes);
  }
}

// Nanoseconds a render takes: a prompt step, and a whole repaint of the site form.
void render_times() {
  using Clock = std::chrono::steady_clock;
  constexpr int ROUNDS = 20'000;
  constexpr int WHOLE_ROUNDS = ROUNDS / 10;
  ScreenMemory splash = screen_of(SPLASH_SCREEN);
  Renderer renderer;
  (void)renderer.render(splash, {}, STANDARD, VIDEO_MODE_COLOUR_80X25);
  std::size_t bytes = 0;
  Clock::time_point start = Clock::now();
  for (int round = 0; round < ROUNDS; ++round) {
    // The column runs from 1 to 60 and then jumps back to 1, unlike the slide in prompt_steps.
    // Writing the text is part of the measured time.
    put_text(splash, 23, 1 + round % 60, PROMPT_RIGHT, PROMPT_ATTRIBUTE);
    bytes += renderer.render(splash, {}, STANDARD, VIDEO_MODE_COLOUR_80X25).size();
  }
  const double step_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ROUNDS;

  const ScreenMemory site = screen_of(SITE_SCREEN);
  start = Clock::now();
  for (int round = 0; round < WHOLE_ROUNDS; ++round) {
    // The picture is the same in every round, so the renderer has to be invalidated before each
    // render to draw it whole again; that call is timed too.
    renderer.invalidate();
    bytes += renderer.render(site, {}, STANDARD, VIDEO_MODE_COLOUR_80X25).size();
  }
  const double whole_ns =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / WHOLE_ROUNDS;
  std::printf("render time: prompt step %.0f ns, whole site form %.0f ns (%zu bytes made)\n",
              step_ns, whole_ns, bytes);
}

}  // namespace

int main() {
  for (std::uint8_t mode : {VIDEO_MODE_COLOUR_80X25, VIDEO_MODE_MONOCHROME_80X25}) {
    std::printf("--- video mode %d ---\n", mode);
    prompt_steps(mode).print("title prompt step");
    highlight_moves(mode).print("menu highlight move");
    full_repaints(mode);
  }
  render_times();
  return 0;
}
