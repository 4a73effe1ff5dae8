// The title screen in a pseudo-terminal read by a terminal emulator: how long until the
// picture is whole, what one step of the prompt costs in bytes against the least that
// would do, and how much CPU the program takes while the prompt slides on its own, against
// the least that one timed wait and one write a step cost on this machine.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/splash.h"
#include "screen/console.h"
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
                          {.skipped_rows = {e2e::PROMPT_ROW}})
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

// The CPU share of the program in `session` over IDLE_WINDOW, in per cent of one core.
std::optional<double> cpu_share(PtySession& session, double& bytes_per_second) {
  const auto cpu_before = cpu_time(session.pid());
  const Clock::time_point wall_before = Clock::now();
  const std::size_t bytes_before = session.output_size();
  session.wait_until([] { return false; }, IDLE_WINDOW);
  const auto cpu_after = cpu_time(session.pid());
  const double wall = milliseconds(Clock::now() - wall_before);
  if (!cpu_before || !cpu_after) return std::nullopt;
  const double cpu = std::chrono::duration<double, std::milli>(*cpu_after - *cpu_before).count();
  bytes_per_second = static_cast<double>(session.output_size() - bytes_before) * 1000.0 / wall;
  return 100.0 * cpu / wall;
}

// The argument that makes this program the floor: what the title screen's pacing costs with
// nothing else done, a wait on the terminal to each prompt step's deadline and one write of a
// step's bytes after it (a cursor move and the prompt's text).
constexpr std::string_view FLOOR_ARGUMENT = "--floor";

int run_floor() {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return 1;
  const std::string step = "\x1b[23;1H" + std::string(30, '>');
  const Nanoseconds interval = PROMPT_DELAY * WAIT_STEP;
  Clock::time_point deadline = Clock::now();
  for (;;) {
    deadline += interval;
    const Nanoseconds left =
        std::max(std::chrono::duration_cast<Nanoseconds>(deadline - Clock::now()), Nanoseconds{0});
    const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                           static_cast<long>(left.count() % 1'000'000'000)};
    pollfd ready{tty, POLLIN, 0};
    if (::ppoll(&ready, 1, &timeout, nullptr) != 0) return 0;  // a key or a hangup: done
    if (::write(tty, step.data(), step.size()) < 0) return 0;
  }
}

void idle_cpu() {
  double bytes_per_second = 0;
  PtySession session(vornapp_options());
  if (!session.wait_until([&] { return splash_whole(session); })) return;
  const std::optional<double> share = cpu_share(session, bytes_per_second);
  if (!share) return;
  SessionOptions floor_options;
  floor_options.argv = {"/proc/self/exe", std::string(FLOOR_ARGUMENT)};  // this program
  PtySession floor(floor_options);
  double floor_bytes_per_second = 0;
  const std::optional<double> floor_share = cpu_share(floor, floor_bytes_per_second);
  std::printf(
      "splash left alone for %.0f ms: %.2f%% of one core; %.0f bytes/s to the terminal\n"
      "  the floor here (one timed wait and one write of %.0f bytes/s, nothing else): "
      "%.2f%% of one core\n",
      static_cast<double>(IDLE_WINDOW.count()), *share, bytes_per_second, floor_bytes_per_second,
      floor_share.value_or(0.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == FLOOR_ARGUMENT) return run_floor();
  startup_time(false);
  startup_time(true);
  prompt_step_bytes();
  idle_cpu();
  return 0;
}
