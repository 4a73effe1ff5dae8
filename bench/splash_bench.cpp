// The title screen in a pseudo-terminal read by a terminal emulator: how long until the
// picture is whole, what one step of the prompt costs in bytes against the least that
// would do, and how much CPU the program takes while the prompt slides on its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "screen/pictures/pictures.h"
#include "tests/e2e/support/frame_replay.h"
#include "tests/e2e/support/process_status.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/vornapp_session.h"

namespace {

using namespace vornapp;
using namespace vornapp::e2e;
using Clock = std::chrono::steady_clock;

constexpr int STARTS = 20;
constexpr Milliseconds IDLE_WINDOW{3000};
constexpr Milliseconds STEP_WINDOW{2500};  // a little over two back-and-forth cycles

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

bool splash_whole(const PtySession& session) {
  return first_difference(session.screen(), screen_of(SPLASH_SCREEN),
                          {.skipped_rows = {PROMPT_ROW}})
      .empty();
}

void startup_time(bool keyboard_protocol) {
  std::vector<double> times;
  for (int start = 0; start < STARTS; ++start) {
    PtySession session(vornapp_options(keyboard_protocol));
    if (!session.wait_until([&] { return splash_whole(session); })) {
      std::printf("  the title picture never showed whole\n");
      return;
    }
    times.push_back(milliseconds(Clock::now() - session.started_at()));
  }
  std::ranges::sort(times);
  std::printf(
      "start to whole title picture (%s, %d starts): min %.1f ms, median %.1f ms, "
      "max %.1f ms\n",
      keyboard_protocol ? "keyboard protocol answered" : "keyboard protocol unknown", STARTS,
      times.front(), times[times.size() / 2], times.back());
}

void prompt_step_bytes() {
  PtySession session(vornapp_options());
  if (!session.wait_until([&] { return splash_whole(session); })) return;
  session.wait_until([] { return false; }, STEP_WINDOW);
  const std::vector<FrameCost> frames = replay_frames(session.output(), 25, 80);
  // The first update paints the whole picture; every later one is a step of the prompt.
  std::size_t steps = 0;
  std::size_t bytes = 0;
  std::size_t minimum = 0;
  long cells = 0;
  std::size_t largest = 0;
  for (std::size_t frame = 1; frame < frames.size(); ++frame) {
    if (frames[frame].changed_cells == 0) continue;
    ++steps;
    bytes += frames[frame].bytes;
    minimum += frames[frame].minimum_bytes;
    cells += frames[frame].changed_cells;
    largest = std::max(largest, frames[frame].bytes);
  }
  const std::size_t empty = frames.size() - 1 - steps;
  if (steps == 0) {
    std::printf("prompt steps: none seen\n");
    return;
  }
  const auto per_step = [steps](double total) { return total / static_cast<double>(steps); };
  std::printf("first frame: %zu bytes for %d cells\n", frames.front().bytes,
              frames.front().changed_cells);
  std::printf(
      "prompt steps: %zu updates, %zu without a visible change; per step %.1f bytes "
      "(largest %zu) for %.1f changed cells; minimum %.1f bytes, %.1f with the %zu "
      "bytes of synchronized update: %.2fx the minimum\n",
      steps, empty, per_step(static_cast<double>(bytes)), largest,
      per_step(static_cast<double>(cells)), per_step(static_cast<double>(minimum)),
      per_step(static_cast<double>(minimum + steps * SYNCHRONIZED_UPDATE_FRAMING)),
      SYNCHRONIZED_UPDATE_FRAMING,
      static_cast<double>(bytes) /
          static_cast<double>(minimum + steps * SYNCHRONIZED_UPDATE_FRAMING));
}

void idle_cpu() {
  PtySession session(vornapp_options());
  if (!session.wait_until([&] { return splash_whole(session); })) return;
  const auto cpu_before = cpu_time(session.pid());
  const Clock::time_point wall_before = Clock::now();
  const std::size_t bytes_before = session.output_size();
  session.wait_until([] { return false; }, IDLE_WINDOW);
  const auto cpu_after = cpu_time(session.pid());
  const double wall = milliseconds(Clock::now() - wall_before);
  if (!cpu_before || !cpu_after) return;
  const double cpu = std::chrono::duration<double, std::milli>(*cpu_after - *cpu_before).count();
  std::printf(
      "splash left alone for %.0f ms: %.0f ms CPU, %.2f%% of one core; %.0f bytes/s "
      "to the terminal\n",
      wall, cpu, 100.0 * cpu / wall,
      static_cast<double>(session.output_size() - bytes_before) * 1000.0 / wall);
}

}  // namespace

int main() {
  startup_time(false);
  startup_time(true);
  prompt_step_bytes();
  idle_cpu();
  return 0;
}
