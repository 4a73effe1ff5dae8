// A code page 437 (ANSI-BBS) terminal against a UTF-8 one: the renderer's bytes for one
// highlight move and for one step of the title's prompt in each dialect, each against the
// least that would do in that character set; and, with the program in a pseudo-terminal, the
// time a lone Esc takes to clear a typed answer on a local and on a remote (SSH) session.
#include <chrono>
#include <cstdio>
#include <string>

#include "app/menu.h"
#include "app/splash.h"
#include "bench/least_bytes.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/renderer.h"
#include "screen/pictures/pictures.h"

#ifdef VORNAPP_BENCH_TERMINAL
#include "forms/form_fields.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/vornapp_session.h"
#endif

namespace vornapp {
namespace {

constexpr TerminalSize STANDARD{SCREEN_ROWS, SCREEN_COLUMNS};

ScreenMemory menu_lit(int item) {
  ScreenMemory screen = screen_of(MENU_SCREEN);
  const std::string_view text = MENU_ITEMS[static_cast<std::size_t>(item - 1)];
  for (std::size_t at = 0; at < text.size(); ++at) {
    screen.set_cell(FIRST_ITEM_ROW + item - 1, ITEM_COLUMN + static_cast<int>(at),
                    Cell{static_cast<std::uint8_t>(text[at]), 0x1F});
  }
  return screen;
}

void print_at(ScreenMemory& screen, int row, int column, std::string_view text,
              std::uint8_t attribute) {
  for (const char character : text) {
    if (column > SCREEN_COLUMNS) break;
    screen.set_cell(row, column++, Cell{static_cast<std::uint8_t>(character), attribute});
  }
}

void report(const char* what, const char* dialect, double bytes, double least) {
  std::printf("%-22s %-8s %7.1f bytes, least %7.1f: %.2fx\n", what, dialect, bytes, least,
              bytes / least);
}

void renderer_figures(const char* name, const TerminalDialect& dialect) {
  // One highlight move, item 1 to item 2, as one update.
  Renderer menu(dialect);
  const ScreenMemory first = menu_lit(1);
  const ScreenMemory second = menu_lit(2);
  (void)menu.render(first, CursorState{}, STANDARD, VIDEO_MODE_COLOUR_80X25);
  const std::size_t move =
      menu.render(second, CursorState{}, STANDARD, VIDEO_MODE_COLOUR_80X25).size();
  report("highlight move", name, static_cast<double>(move),
         static_cast<double>(least_bytes(first, second, dialect.characters)));

  // The prompt's 60 steps to the right over the title picture.
  Renderer splash(dialect);
  ScreenMemory screen = screen_of(SPLASH_SCREEN);
  (void)splash.render(screen, CursorState{}, STANDARD, VIDEO_MODE_COLOUR_80X25);
  std::size_t bytes = 0;
  std::size_t least = 0;
  for (int column = 1; column <= RIGHTWARD_STEPS; ++column) {
    const ScreenMemory before = screen;
    print_at(screen, PROMPT_ROW, column, PROMPT_RIGHT, PROMPT_COLOUR);
    bytes += splash.render(screen, CursorState{}, STANDARD, VIDEO_MODE_COLOUR_80X25).size();
    least += least_bytes(before, screen, dialect.characters);
  }
  report("prompt step (mean)", name, static_cast<double>(bytes) / RIGHTWARD_STEPS,
         static_cast<double>(least) / RIGHTWARD_STEPS);
}

#ifdef VORNAPP_BENCH_TERMINAL
// From the title through the menu to the courier form's first line read; "abc" typed there,
// then Esc: the milliseconds from the Esc's byte to the answer gone from the screen.
double esc_milliseconds(bool remote) {
  using namespace e2e;
  SessionOptions options = vornapp_options();
  if (remote) options.set_environment.emplace_back("SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22");
  PtySession session(options);
  const FieldSpec& field = COURIER_FIELDS[0];
  const auto at_field = [&] {
    const TerminalCursor cursor = session.screen().cursor();
    return cursor.visible && cursor.row == field.row && cursor.column == field.column;
  };
  if (!wait_for_title_prompt(session)) return -1;
  session.send("\r");
  if (!session.wait_until(
          [&] { return first_difference(session.screen(), menu_with_highlight(1)).empty(); }))
    return -1;
  session.send("\r");
  if (!session.wait_until(at_field)) return -1;
  session.send("abc");
  const auto typed = [&] {
    return session.screen().row_text(field.row).find("abc") != std::string::npos;
  };
  if (!session.wait_until(typed)) return -1;
  const auto start = std::chrono::steady_clock::now();
  session.send("\x1b");
  if (!session.wait_until([&] { return !typed() && at_field(); })) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}
#endif

}  // namespace
}  // namespace vornapp

int main() {
  vornapp::renderer_figures("UTF-8", vornapp::TerminalDialect{});
  vornapp::renderer_figures("ANSI-BBS", vornapp::TerminalDialect::ansi_bbs());
  std::printf(
      "(UTF-8 updates carry 16 bytes of synchronized-output framing, ANSI-BBS none; the "
      "least counts 5 bytes a colour change, which ANSI-BBS's bold can exceed and a pen "
      "kept from the last update can save)\n");
#ifdef VORNAPP_BENCH_TERMINAL
  std::printf(
      "a lone Esc clears a typed answer: local %.0f ms (waits %lld ms), remote %.0f ms "
      "(waits %lld ms)\n",
      vornapp::esc_milliseconds(false),
      static_cast<long long>(vornapp::ESCAPE_TIMEOUT.count() / 1'000'000),
      vornapp::esc_milliseconds(true),
      static_cast<long long>(vornapp::REMOTE_ESCAPE_TIMEOUT.count() / 1'000'000));
#endif
  return 0;
}
