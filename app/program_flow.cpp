#include "app/program_flow.h"

#include "app/menu.h"
#include "app/splash.h"

namespace vornapp {

namespace {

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
  RunState state;
  Step next = Step::start;
  for (;;) {
    try {
      next = run_step(next, console, state);
    } catch (const ContinueAt& handler_went_on) {
      next = handler_went_on.step;
    } catch (const ProgramEnded&) {
      return;
    }
  }
}

}  // namespace vornapp
