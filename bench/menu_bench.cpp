// The menu in a pseudo-terminal read by a terminal emulator: the bytes one move of the
// highlight costs against the least that would do, the time from the key to the screen,
// the CPU the program takes while the menu waits for a key, and a flood of arrow keys: how
// long 1 MB of Down/Up pairs takes to be taken, and how soon a plain Down after it is
// answered.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/frame_replay.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/pc_colours.h"
#include "tests/e2e/support/process_status.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"
#include "tests/e2e/support/typed_keys.h"
#include "tests/e2e/support/vornapp_session.h"

namespace {

using namespace vornapp;
using namespace vornapp::e2e;
using Clock = std::chrono::steady_clock;

constexpr int MOVES = 200;
constexpr Milliseconds IDLE_WINDOW{3000};
constexpr std::size_t FLOOD_BYTES = 1024 * 1024;
constexpr Milliseconds FLOOD_PATIENCE{120'000};

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Whether item `item` carries the highlight, by its first cell (cheap enough to test at
// every read of the terminal).
bool highlighted(const PtySession& session, int item) {
  const TerminalCell cell = session.screen().cell(FIRST_ITEM_ROW + item - 1, ITEM_COLUMN);
  return cell.foreground == ansi_foreground(HIGHLIGHT_ATTRIBUTE) &&
         cell.background == ansi_background(HIGHLIGHT_ATTRIBUTE);
}

// The program at its menu, item 1 highlighted and the credit sweep over.
bool reach_menu(PtySession& session) {
  if (!wait_for_title_prompt(session)) {
    return false;
  }
  session.send(keys_for(session).enter);
  return session.wait_until([&] { return shows(session, menu_with_highlight(1)); });
}

void highlight_move_bytes(PtySession& session, const TypedKeys& keys) {
  const std::size_t frames_before = replay_frames(session.output(), 25, 80).size();
  session.send(keys.down);
  if (!session.wait_until([&] { return shows(session, menu_with_highlight(2)); })) {
    std::printf("the highlight did not move\n");
    return;
  }
  const std::vector<FrameCost> frames = replay_frames(session.output(), 25, 80);
  FrameCost move;
  for (std::size_t frame = frames_before; frame < frames.size(); ++frame) {
    move.bytes += frames[frame].bytes;
    move.changed_cells += frames[frame].changed_cells;
    move.minimum_bytes += frames[frame].minimum_bytes;
  }
  const std::size_t updates = frames.size() - frames_before;
  const std::size_t minimum = move.minimum_bytes + SYNCHRONIZED_UPDATE_FRAMING;
  std::printf(
      "one highlight move: %zu bytes in %zu update(s) for %d changed cells; minimum "
      "%zu bytes, %zu with one synchronized update: %.2fx the minimum\n",
      move.bytes, updates, move.changed_cells, move.minimum_bytes, minimum,
      static_cast<double>(move.bytes) / static_cast<double>(minimum));
}

void key_to_screen_latency(PtySession& session, const TypedKeys& keys) {
  std::vector<double> latencies;
  int item = 2;  // where highlight_move_bytes left it
  for (int move = 0; move < MOVES; ++move) {
    const int next = item == 1 ? 2 : 1;
    const Clock::time_point pressed = Clock::now();
    session.send(next == 2 ? keys.down : keys.up);
    if (!session.wait_until(
            [&] { return highlighted(session, next) && !highlighted(session, item); })) {
      std::printf("move %d: the highlight did not follow the key\n", move);
      return;
    }
    latencies.push_back(milliseconds(Clock::now() - pressed));
    item = next;
  }
  std::ranges::sort(latencies);
  std::printf(
      "key to screen over %d moves: min %.2f ms, median %.2f ms, 90th %.2f ms, max "
      "%.2f ms\n",
      MOVES, latencies.front(), latencies[latencies.size() / 2],
      latencies[latencies.size() * 9 / 10], latencies.back());
}

void idle_cpu(PtySession& session) {
  const auto cpu_before = cpu_time(session.pid());
  const Clock::time_point wall_before = Clock::now();
  const std::size_t bytes_before = session.output_size();
  session.wait_until([] { return false; }, IDLE_WINDOW);
  const auto cpu_after = cpu_time(session.pid());
  const double wall = milliseconds(Clock::now() - wall_before);
  if (!cpu_before || !cpu_after) return;
  const double cpu = std::chrono::duration<double, std::milli>(*cpu_after - *cpu_before).count();
  std::printf("menu idle for %.0f ms: %.1f ms CPU, %.3f%% of one core; %zu bytes sent\n", wall, cpu,
              100.0 * cpu / wall, session.output_size() - bytes_before);
}

// 1 MB of Down/Up pairs typed in one burst at item 1, then a plain Down: the Down must move
// the highlight to item 2 soon after the burst has been taken.
void arrow_flood(PtySession& session, const TypedKeys& keys) {
  session.send(keys.up);  // from item 2 or 1 to item 1
  if (!session.wait_until([&] { return highlighted(session, 1) && !highlighted(session, 2); })) {
    std::printf("flood: the highlight did not come back to item 1\n");
    return;
  }
  const std::string pair = keys.down + keys.up;
  std::string burst;
  while (burst.size() + pair.size() <= FLOOD_BYTES) burst += pair;
  const std::optional<long> memory_before = resident_kilobytes(session.pid());
  const Clock::time_point started = Clock::now();
  if (!session.send(burst, FLOOD_PATIENCE)) {
    std::printf("flood: the program did not take %zu bytes within %lld s\n", burst.size(),
                static_cast<long long>(FLOOD_PATIENCE.count() / 1000));
    return;
  }
  const Clock::time_point taken = Clock::now();
  session.send(keys.down);
  if (!session.wait_until([&] { return highlighted(session, 2) && !highlighted(session, 1); },
                          FLOOD_PATIENCE)) {
    std::printf("flood: a Down after the burst was never answered\n");
    return;
  }
  const Clock::time_point answered = Clock::now();
  const std::optional<long> memory_after = resident_kilobytes(session.pid());
  std::printf(
      "arrow flood of %zu bytes (%zu Down/Up pairs): taken in %.0f ms; a Down after it answered "
      "%.0f ms later; resident memory %ld kB before, %ld kB after\n",
      burst.size(), burst.size() / pair.size(), milliseconds(taken - started),
      milliseconds(answered - taken), memory_before.value_or(-1), memory_after.value_or(-1));
}

}  // namespace

int main() {
  PtySession session(vornapp_options());
  if (!reach_menu(session)) {
    std::printf("the menu never showed\n");
    return 1;
  }
  const TypedKeys keys = keys_for(session);
  highlight_move_bytes(session, keys);
  key_to_screen_latency(session, keys);
  idle_cpu(session);
  arrow_flood(session, keys);
  return 0;
}
