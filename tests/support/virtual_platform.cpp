/*
 * Plays a script to the program under a clock that moves only when the program waits. Scheduled
 * events are kept sorted by arrival time, and next_event jumps to the next arrival or to the
 * deadline, whichever comes first.
 */
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {

void VirtualPlatform::event_at(long step, InputEvent event) {
  scheduled_.emplace(step * WAIT_STEP, std::move(event));
}

void VirtualPlatform::type_at(long step, std::string_view text) {
  // Events with equal times keep the order they were added in, so the text arrives as it was
  // typed.
  for (const char character : text) {
    key_at(step, KeyPress{static_cast<std::uint8_t>(character)});
  }
}

void VirtualPlatform::present(const ScreenMemory& screen, CursorState cursor) {
  ++presents;
  presented = screen;
  presented_cursor = cursor;
}

std::optional<InputEvent> VirtualPlatform::next_event(std::optional<Nanoseconds> deadline) {
  if (on_poll) on_poll();
  if (!deadline && on_wait) on_wait();
  if (!scheduled_.empty() && (!deadline || scheduled_.begin()->first <= *deadline)) {
    // An event may have been due before now, when the program was not looking; the clock must not
    // go back for it.
    now_ = std::max(now_, scheduled_.begin()->first);
    InputEvent event = scheduled_.begin()->second;
    scheduled_.erase(scheduled_.begin());
    return event;
  }
  if (!deadline) throw ScriptEnded{};
  now_ = std::max(now_, *deadline);
  if (steps() > step_limit) throw ScriptEnded{};
  return std::nullopt;
}

void VirtualPlatform::discard_typeahead() {
  scheduled_.erase(scheduled_.begin(), scheduled_.upper_bound(now_));
}

std::optional<std::string> VirtualPlatform::environment(const std::string& name) {
  const auto found = variables.find(name);
  if (found == variables.end()) return std::nullopt;
  return found->second;
}

bool VirtualPlatform::run_program(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  programs_run.emplace_back(program, arguments);
  if (programs_start && while_program_runs) while_program_runs();
  return programs_start;
}

}  // namespace vornapp::testing
