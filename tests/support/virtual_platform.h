#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "screen/console.h"

namespace vornapp::testing {

// Thrown when the program would wait for input that the script will never give, or runs
// past the script's step limit: the end of a test's run.
struct ScriptEnded {};

// A platform with virtual time and a scripted keyboard. A wait step takes no real time but
// is counted; keys arrive at given step counts; each present() is recorded.
class VirtualPlatform : public Platform {
 public:
  // Schedules an event to arrive once `step` wait steps have passed (0: typed ahead).
  void event_at(long step, InputEvent event);
  void key_at(long step, KeyPress key) { event_at(step, key); }
  // Ordinary characters, all arriving at `step`.
  void type_at(long step, std::string_view text);
  // Events to arrive now, as if pressed at this very moment.
  void press(KeyPress key) { event_at(steps(), key); }

  // Called at every look at the keyboard, before anything is delivered: a test may look at
  // the console and press keys then.
  std::function<void()> on_poll;
  // Called when the program blocks until input arrives (a look with no deadline), after
  // on_poll: a test may look at the screen it waits over and press the key it waits for.
  std::function<void()> on_wait;
  // Runs past this many steps end the script.
  long step_limit = 10'000'000;

  long steps() const { return static_cast<long>(now_ / WAIT_STEP); }
  Nanoseconds now() override { return now_; }
  void present(const ScreenMemory& screen, CursorState cursor) override;
  std::optional<InputEvent> next_event(std::optional<Nanoseconds> deadline) override;
  void discard_typeahead() override;
  std::uint8_t video_mode() override { return mode; }
  void bell() override { ++bells; }
  bool standard_output_is_display() override { return output_is_display; }
  void write_standard_output(std::string_view bytes) override { standard_output += bytes; }
  bool standard_input_redirected() override { return input_redirected; }
  std::optional<std::string> environment(const std::string& name) override;
  bool run_program(const std::string& program, const std::vector<std::string>& arguments) override;

  // Settings and records.
  std::uint8_t mode = VIDEO_MODE_COLOUR_80X25;
  bool output_is_display = true;
  bool input_redirected = false;
  std::map<std::string, std::string> variables;
  bool programs_start = true;
  std::function<void()> while_program_runs;
  std::vector<std::pair<std::string, std::vector<std::string>>> programs_run;
  std::string standard_output;
  int bells = 0;
  int presents = 0;
  ScreenMemory presented;
  CursorState presented_cursor;

 private:
  Nanoseconds now_{0};
  std::multimap<Nanoseconds, InputEvent> scheduled_;
};

}  // namespace vornapp::testing
