#pragma once

#include "app/menu.h"
#include "app/program_flow.h"
#include "app/splash.h"
#include "forms/field_spec.h"
#include "forms/sweep_field.h"
#include "screen/console.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {

// The wait steps until the menu's key loop reads keys when Enter is typed ahead: the title
// screen ends after its first prompt step, then the credit sweep lights each cell of the
// credit text going right and all but the last coming back. Keys scheduled from here on
// reach the menu's key loop.
inline constexpr long CREDIT_SWEEP_CELLS = 2 * static_cast<long>(CREDIT_TEXT.size()) - 1;
static_assert(CREDIT_SWEEP_CELLS == 39);
inline constexpr long MENU_READY = PROMPT_DELAY + CREDIT_SWEEP_CELLS * SWEEP_DELAY;
// A step in the middle of the credit sweep, when Enter has been typed ahead: the menu has not
// armed its traps yet.
inline constexpr long DURING_CREDIT_SWEEP = (PROMPT_DELAY + MENU_READY) / 2;

// The wait steps of a field's sweep: each of its cells lit going right, all but the last
// coming back.
constexpr long sweep_steps(const FieldSpec& field) {
  return (2L * field.sweep_count + 1) * SWEEP_DELAY;
}

// The whole program on the virtual platform, run until it ends or its script runs out.
struct ProgramRun {
  VirtualPlatform platform;
  Console console{platform};

  // True if the program ended by itself.
  bool run() {
    try {
      run_program(console);
      return true;
    } catch (const ScriptEnded&) {
      return false;
    }
  }
  const ScreenMemory& screen() const { return console.screen_memory(); }

  // The menu item lit in bright white on blue, 0 if none.
  int lit_item() const {
    int lit = 0;
    for (int item = 1; item <= 5; ++item) {
      if (screen().cell(16 + item, 27).attribute == 0x1F) lit = lit == 0 ? item : -1;
    }
    return lit;
  }
};

}  // namespace vornapp::testing
