#pragma once

#include "forms/answer_slot.h"
#include "screen/console.h"

namespace vornapp {

// The steps that control goes on with. Control is handed on and never comes back: each step
// function returns the step to go on with, and a key trap's handler continues at a step by
// throwing ContinueAt, which the run's loop catches, so nothing accumulates however often a
// handler runs.
enum class Step { start, run_menu, redraw_menu, menu_key_loop, start_selected_item };

struct ContinueAt {
  Step step;
};

// What lives for the whole run.
struct RunState {
  int selection = 1;  // the menu's item number, 1-5
  AnswerSlots answers;
};

// Runs the program on `console` from its start until it ends. An allocation that fails on
// the way ends the run with the fatal report for "Out of memory".
void run_program(Console& console);

}  // namespace vornapp
