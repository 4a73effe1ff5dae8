#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/program_flow.h"
#include "screen/console.h"
#include "screen/pictures/menu_texts.h"

namespace vornapp {

inline constexpr int HIGHLIGHT_FOREGROUND = 15;
inline constexpr int HIGHLIGHT_BACKGROUND = 9;
// The attribute byte the highlight is printed in, as Console::set_colour makes it of the two
// (a background's low three bits; bright white on blue).
inline constexpr std::uint8_t HIGHLIGHT_ATTRIBUTE =
    static_cast<std::uint8_t>(((HIGHLIGHT_BACKGROUND & 0x07) << 4) | HIGHLIGHT_FOREGROUND);

// A user trap key: its number, the flag byte and the scan code it must match.
struct TrapKey {
  int number;
  std::uint8_t flags;
  std::uint8_t scan_code;
};
// The cursor block's Up and Down, with no Shift, Ctrl, Alt or lock.
inline constexpr TrapKey UP_TRAP{15, 0x80, 0x48};
inline constexpr TrapKey DOWN_TRAP{18, 0x80, 0x50};

inline constexpr std::string_view RULES_COMMAND = "Type Vornrule.txt |more";
inline constexpr std::string_view MEMBERS_COMMAND = "type members.ans |more";

// The menu's steps; each returns the step to go on with.
Step run_menu(Console& console);
Step redraw_menu(Console& console, RunState& state);
Step menu_key_loop(Console& console, RunState& state);
Step start_selected_item(Console& console, RunState& state);

// The trap handlers: they continue at menu_key_loop and never return.
[[noreturn]] void move_up(Console& console, RunState& state);
[[noreturn]] void move_down(Console& console, RunState& state);

// Prints item `item`'s text over its own cells in bright white on blue.
void highlight_item(Console& console, int item);

}  // namespace vornapp
