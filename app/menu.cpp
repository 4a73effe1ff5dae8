#include "app/menu.h"

#include "forms/courier_form.h"
#include "forms/site_form.h"
#include "forms/sweep_field.h"
#include "screen/pictures/pictures.h"
#include "screen/show_screen.h"

namespace vornapp {

namespace {

constexpr int ITEM_COUNT = static_cast<int>(MENU_ITEMS.size());

// The picture first (it wipes the old highlight), then the new highlight, then the new
// selection, then on at the key loop.
[[noreturn]] void move_to(Console& console, RunState& state, int item) {
  // Past either end nothing is redrawn: Up on item 1 asks for item 0, so the highlight stays, yet
  // the throw below still restarts the key loop.
  if (item >= 1 && item <= ITEM_COUNT) {
    show_screen(console, MENU_SCREEN.first_cell(), 0);
    highlight_item(console, item);
    state.selection = item;
  }
  throw ContinueAt{Step::menu_key_loop};
}

}  // namespace

// Items count from 1: item 2 goes one row below FIRST_ITEM_ROW and takes MENU_ITEMS[1]. The index
// is not checked here, so callers must pass 1 to ITEM_COUNT.
void highlight_item(Console& console, int item) {
  console.set_cursor(FIRST_ITEM_ROW - 1 + item, ITEM_COLUMN);
  console.set_colour(HIGHLIGHT_FOREGROUND, HIGHLIGHT_BACKGROUND);
  console.print_line(MENU_ITEMS[static_cast<std::size_t>(item - 1)]);
}

Step run_menu(Console& console) {
  show_screen(console, MENU_SCREEN.first_cell(), 0);
  console.set_colour(15);
  console.set_cursor(CREDIT_ROW, CREDIT_LABEL_COLUMN);
  console.print_line(CREDIT_LABEL);
  console.set_colour(1);
  console.set_cursor(CREDIT_ROW, CREDIT_COLUMN);
  console.print_line(CREDIT_TEXT);
  sweep_field(console, CREDIT_ROW, CREDIT_COLUMN, static_cast<int>(CREDIT_TEXT.size()) - 1,
              SWEEP_DELAY);
  return Step::redraw_menu;
}

Step redraw_menu(Console& console, RunState& state) {
  show_screen(console, MENU_SCREEN.first_cell(), 0);
  // Items 4 and 5 come back through this step too, so the highlight returns to item 1 after them.
  state.selection = 1;
  highlight_item(console, 1);
  return Step::menu_key_loop;
}

Step menu_key_loop(Console& console, RunState& state) {
  for (;;) {
    console.define_trap_key(UP_TRAP.number, UP_TRAP.flags, UP_TRAP.scan_code);
    console.define_trap_key(DOWN_TRAP.number, DOWN_TRAP.flags, DOWN_TRAP.scan_code);
    // With state captured by reference, the handler moves from the selection current when the key
    // is trapped, not from the one at this line.
    console.set_trap_handler(UP_TRAP.number, [&console, &state] { move_up(console, state); });
    console.set_trap_handler(DOWN_TRAP.number, [&console, &state] { move_down(console, state); });
    console.arm_all_traps();
    const std::string key = console.read_key();
    if (key == "\r") return Step::start_selected_item;
    // The loop polls without waiting; with no key waiting, nothing can happen until input
    // arrives, so the pass sleeps until then instead of spinning a core.
    if (key.empty()) console.idle_until_input();
  }
}

// Each item has its case below; an item added to the menu needs its own, not the default's.
static_assert(MENU_ITEMS.size() == 5, "start_selected_item needs a case for each menu item");

Step start_selected_item(Console& console, RunState& state) {
  switch (state.selection) {
    case 1:
      run_courier_form(console, state.answers);
    case 2:
    case 3:
      run_site_form(console, state.answers);
    case 4:
      console.run_command(RULES_COMMAND);
      return Step::redraw_menu;
    case 5:
    default:  // the highlight never leaves items 1 to 5
      console.run_command(MEMBERS_COMMAND);
      return Step::redraw_menu;
  }
}

void move_up(Console& console, RunState& state) {
  move_to(console, state, state.selection - 1);
}

void move_down(Console& console, RunState& state) {
  move_to(console, state, state.selection + 1);
}

}  // namespace vornapp
