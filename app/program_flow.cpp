#include "app/program_flow.h"

#include <cstddef>
#include <memory>
#include <new>

#include "app/menu.h"
#include "app/splash.h"

namespace vornapp {

namespace {

constexpr std::size_t REPORT_RESERVE_BYTES = 64 * 1024;

Step run_step(Step step, Console& console, RunState& state) {
  switch (step) {
    case Step::start:
      console.clear_screen();
      reset_lock_keys(console);
      run_splash(console);
      return Step::run_menu;
    case Step::run_menu:
      return run_menu(console);
    case Step::redraw_menu:
      return redraw_menu(console, state);
    case Step::menu_key_loop:
      return menu_key_loop(console, state);
    case Step::start_selected_item:
      return start_selected_item(console, state);
  }
  return Step::start;
}

}  // namespace

void run_program(Console& console) {
  // Memory put by for the fatal report, given back when an allocation has failed.
  auto report_reserve = std::make_unique<std::byte[]>(REPORT_RESERVE_BYTES);
  try {
    RunState state;
    Step next = Step::start;
    for (;;) {
      try {
        next = run_step(next, console, state);
      } catch (const ContinueAt& handler_went_on) {
        next = handler_went_on.step;
      }
    }
  } catch (const ProgramEnded&) {
    return;
  } catch (const std::bad_alloc&) {
    // An allocation failed somewhere in the run (a command interpreter that memory could
    // not hold among them): the run ends with the fatal report.
    report_reserve.reset();
  }
  try {
    console.fatal_error(FatalError::out_of_memory);
  } catch (const ProgramEnded&) {
  }
}

}  // namespace vornapp
