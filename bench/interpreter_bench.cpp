// The default interpreter showing ANSI art: the larger art fixture through
// "type members.ans |more", as the menu's fifth item runs it.
//  1. In process: the time until the first full page is on the screen and the pager waits,
//     on a console over a platform that answers every wait with a key at once and does
//     nothing else (the file's lookup and reading included).
//  2. The built program in a pseudo-terminal (when the end-to-end support is built, that is
//     with the tests): the bytes sent to the terminal from the Enter on the item to the
//     first page, against the least that could bring the terminal from the menu to that
//     page (the UTF-8 of the changed cells, a cursor move for each row with changes, five
//     bytes wherever the ink colour changes).
//
//   build/bench/interpreter_bench [FIXTURE_DIRECTORY]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/menu.h"
#include "interpreter/default_interpreter.h"
#include "screen/console.h"
#include "screen/pictures/pictures.h"
#include "screen/show_screen.h"

#ifdef VORNAPP_BENCH_TERMINAL
#include "bench/least_bytes.h"
#include "platform/terminal/text_style.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"
#endif

namespace {

using namespace vornapp;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view FIXTURE = "pm-iniq.ans";
constexpr int MEMBERS_ITEM = 5;

class InstantPlatform : public Platform {
 public:
  Nanoseconds now() override { return Nanoseconds{0}; }
  void present(const ScreenMemory&, CursorState) override {}
  std::optional<InputEvent> next_event(std::optional<Nanoseconds> deadline) override {
    if (deadline) return std::nullopt;  // a look at the keyboard: nothing typed ahead
    if (!first_wait) {
      first_wait = Clock::now();
      if (watched) first_page = *watched;
    }
    return KeyPress{13, 0x1C};
  }
  void discard_typeahead() override {}
  std::uint8_t video_mode() override { return VIDEO_MODE_COLOUR_80X25; }
  void bell() override {}
  bool standard_output_is_display() override { return true; }
  void write_standard_output(std::string_view) override {}
  bool standard_input_redirected() override { return false; }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
  bool run_program(const std::string&, const std::vector<std::string>&) override { return false; }

  // The screen kept at the first wait, when `watched` is set.
  const ScreenMemory* watched = nullptr;
  ScreenMemory first_page;
  std::optional<Clock::time_point> first_wait;
};

// The console as the menu leaves it when item 5 starts: the picture with item 5 lit, the
// cursor at the start of the row below it, the colour the highlight's.
void put_menu_on(Console& console) {
  show_screen(console, MENU_SCREEN.first_cell(), 0);
  highlight_item(console, MEMBERS_ITEM);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int time_in_process(const fs::path& directory) {
  constexpr int RUNS = 2000;
  std::vector<double> first_page_us;
  for (int run = 0; run < RUNS; ++run) {
    InstantPlatform platform;
    Console console(platform);
    put_menu_on(console);
    const Clock::time_point start = Clock::now();
    run_default_interpreter(console, MEMBERS_COMMAND, directory);
    if (!platform.first_wait) {
      std::fprintf(stderr, "interpreter_bench: no page shown (is %s there?)\n",
                   (directory / "members.ans").c_str());
      return 1;
    }
    first_page_us.push_back(
        std::chrono::duration<double, std::micro>(*platform.first_wait - start).count());
  }
  std::printf("in process, median of %d runs: first page on the screen, waiting: %.1f us\n", RUNS,
              median(first_page_us));
  return 0;
}

#ifdef VORNAPP_BENCH_TERMINAL
int count_terminal_bytes(const fs::path& directory) {
  // The first page in PC cells, as the interpreter leaves it over the menu.
  InstantPlatform platform;
  Console console(platform);
  put_menu_on(console);
  const ScreenMemory menu = console.screen_memory();
  platform.watched = &console.screen_memory();
  run_default_interpreter(console, MEMBERS_COMMAND, directory);
  const ScreenMemory& page = platform.first_page;

  e2e::SessionOptions options = e2e::vornapp_options();
  options.working_directory = directory.string();
  e2e::PtySession session(options);
  const auto shows = [&](const ScreenMemory& expected) {
    return session.wait_until(
        [&] { return e2e::first_difference(session.screen(), expected).empty(); });
  };
  if (!e2e::wait_for_title_prompt(session)) {
    std::fprintf(stderr, "interpreter_bench: the title screen did not come\n");
    return 1;
  }
  const e2e::TypedKeys keys = e2e::keys_for(session);
  session.send(keys.enter);
  for (int item = 1; item <= MEMBERS_ITEM; ++item) {
    if (item > 1) session.send(keys.down);
    if (!shows(e2e::menu_with_highlight(item))) {
      std::fprintf(stderr, "interpreter_bench: the menu did not light item %d\n", item);
      return 1;
    }
  }
  const std::size_t before = session.output_size();
  session.send(keys.enter);
  if (!shows(page)) {
    std::fprintf(stderr, "interpreter_bench: the page differs: %s\n",
                 e2e::first_difference(session.screen(), page).c_str());
    return 1;
  }
  const std::size_t sent = session.output_size() - before;
  const std::size_t least = least_bytes(menu, page);
  std::printf("in a terminal: menu to first page: %zu bytes sent, least %zu (%.2fx)\n", sent, least,
              static_cast<double>(sent) / static_cast<double>(least));
  return 0;
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const fs::path fixtures =
      argc > 1 ? fs::path(argv[1])
               : fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "ansi";
  std::string pattern = (fs::temp_directory_path() / "vornapp-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path directory = pattern;
  fs::copy_file(fixtures / FIXTURE, directory / "members.ans");
  int status = time_in_process(directory);
#ifdef VORNAPP_BENCH_TERMINAL
  if (status == 0) status = count_terminal_bytes(directory);
#endif
  fs::remove_all(directory);
  return status;
}
