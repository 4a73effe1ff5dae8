// The whole site form in a pseudo-terminal read by a terminal emulator, with every answer
// typed ahead: all 28 answers are sent at once the moment the form's picture appears, and
// the time is taken from that moment to the application file's appearing and to the
// program's end. The sweeps alone take (sum over the fields of 2 x sweep_count + 1) lit
// cells x WAIT_STEP x SWEEP_DELAY; the rest is what drawing, reading and writing cost.
//
//   build/bench/form_bench [RUNS]   (1 by default; each run is about 20 s, with legacy keys and
//   again with the keyboard protocol)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "forms/form_fields.h"
#include "forms/sweep_field.h"
#include "screen/console.h"

#ifdef VORNAPP_BENCH_TERMINAL
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/temporary_directory.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"
#endif

namespace {

using namespace vornapp;
using Clock = std::chrono::steady_clock;

constexpr long site_lit_cells() {
  long cells = 0;
  for (const FieldSpec& field : SITE_FIELDS) cells += 2L * field.sweep_count + 1;
  return cells;
}

constexpr double LIT_CELL_SECONDS =
    std::chrono::duration<double>(WAIT_STEP).count() * static_cast<double>(SWEEP_DELAY);
constexpr double SWEEP_SECONDS = LIT_CELL_SECONDS * static_cast<double>(site_lit_cells());

void print_expectation() {
  std::printf("sweep time per lit cell: WAIT_STEP %.0f us x SWEEP_DELAY %ld = %.3f ms\n",
              std::chrono::duration<double, std::micro>(WAIT_STEP).count(), SWEEP_DELAY,
              LIT_CELL_SECONDS * 1e3);
  std::printf(
      "site form: %zu fields, %ld lit cells (sum of 2 x sweep_count + 1) = %.3f s of "
      "sweeps\n",
      SITE_FIELDS.size(), site_lit_cells(), SWEEP_SECONDS);
}

#ifdef VORNAPP_BENCH_TERMINAL
using namespace vornapp::e2e;

constexpr const char* HANDLE = "Benchmark";
constexpr const char* FILE_NAME = "BENCHMAR.APP";
constexpr Milliseconds FORM_TIMEOUT{180'000};

struct Timing {
  double to_file;  // seconds from the picture to the file
  double to_end;   // seconds from the picture to the program's end
};

double seconds(Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The keys of all 28 answers, each ended by Enter: the handle, then short texts.
std::string all_answers(const TypedKeys& keys) {
  std::string typed = keys.text(HANDLE) + keys.enter;
  for (std::size_t field = 2; field <= SITE_FIELDS.size(); ++field) {
    typed += keys.text("answer " + std::to_string(field)) + keys.enter;
  }
  return typed;
}

// One run; false (with the reason printed) if the program did not get through it.
bool time_site_form(bool keyboard_protocol, Timing& timing) {
  const TemporaryDirectory directory;
  SessionOptions options = vornapp_options(keyboard_protocol);
  options.working_directory = directory.path().string();
  PtySession session(options);
  const auto shows = [&](const ScreenMemory& expected, const MatchOptions& match = {}) {
    return first_difference(session.screen(), expected, match).empty();
  };
  if (!wait_for_title_prompt(session)) {
    std::printf("the title screen did not show\n");
    return false;
  }
  session.send(keys_for(session).enter);
  if (!session.wait_until([&] { return shows(menu_with_highlight(1)); })) {
    std::printf("the menu did not show\n");
    return false;
  }
  session.send(keys_for(session).down);
  if (!session.wait_until([&] { return shows(menu_with_highlight(2)); })) {
    std::printf("the highlight did not move\n");
    return false;
  }
  session.send(keys_for(session).enter);
  // The picture, its first box (row 3) already being swept.
  const ScreenMemory picture = screen_of(SITE_SCREEN);
  const int first_row = SITE_FIELDS.front().row;
  if (!session.wait_until([&] { return shows(picture, {.skipped_rows = {first_row}}); })) {
    std::printf("the site form did not show\n");
    return false;
  }
  const Clock::time_point shown = Clock::now();

  session.send(all_answers(keys_for(session)));
  const std::filesystem::path file = directory.path() / FILE_NAME;
  if (!session.wait_until([&] { return std::filesystem::exists(file); }, FORM_TIMEOUT)) {
    std::printf("no application file\n");
    return false;
  }
  const Clock::time_point written = Clock::now();
  if (!session.wait_exit(FORM_TIMEOUT)) {
    std::printf("the program did not end\n");
    return false;
  }
  const Clock::time_point ended = Clock::now();
  const std::string content = directory.read(FILE_NAME);
  if (std::count(content.begin(), content.end(), '\n') != 30) {
    std::printf("the file does not hold 30 lines\n");
    return false;
  }
  timing = {seconds(written - shown), seconds(ended - shown)};
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run_terminal(int runs) {
  for (const bool keyboard_protocol : {false, true}) {
    std::vector<double> to_file;
    std::vector<double> to_end;
    for (int run = 0; run < runs; ++run) {
      Timing timing{};
      if (!time_site_form(keyboard_protocol, timing)) return 1;
      to_file.push_back(timing.to_file);
      to_end.push_back(timing.to_end);
    }
    const double file_median = median(to_file);
    std::printf("%s keys, answers typed ahead, median of %d run(s):\n",
                keyboard_protocol ? "keyboard protocol" : "legacy", runs);
    std::printf("  picture to file %.3f s (min %.3f, max %.3f), to the end %.3f s\n", file_median,
                *std::min_element(to_file.begin(), to_file.end()),
                *std::max_element(to_file.begin(), to_file.end()), median(to_end));
    std::printf("  over the sweeps' %.3f s: %.3f s, %.1f us per lit cell\n", SWEEP_SECONDS,
                file_median - SWEEP_SECONDS,
                (file_median - SWEEP_SECONDS) / static_cast<double>(site_lit_cells()) * 1e6);
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  print_expectation();
#ifdef VORNAPP_BENCH_TERMINAL
  try {
    return run_terminal(runs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "form_bench: %s\n", error.what());
    return 1;
  }
#else
  (void)runs;
  std::printf("the terminal figures need the end-to-end support (libvterm)\n");
  return 0;
#endif
}
