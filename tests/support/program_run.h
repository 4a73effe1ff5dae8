#pragma once

#include "app/program_flow.h"
#include "screen/console.h"
#include "tests/support/virtual_platform.h"

namespace vornapp::testing {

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
