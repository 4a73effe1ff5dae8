/*
 * Gives the tests ready-made key presses, so that a script can name a key instead of spelling out
 * its character, scan code and modifiers.
 */
#pragma once

#include "platform/input_event.h"

// Keys as the tests press them.
namespace vornapp::testing::keys {

inline constexpr KeyPress ENTER{13, scan::ENTER};
inline constexpr KeyPress ESCAPE{27, scan::ESCAPE};
inline constexpr KeyPress BACKSPACE{8, scan::BACKSPACE};
inline constexpr KeyPress CTRL_C{3, 0x2E, CTRL_HELD};
// A cursor key shares its scan code with the keypad key of the same arrow; the last field, true
// here and left out for KEYPAD_UP, is what tells the two apart.
inline constexpr KeyPress UP{0, scan::UP, 0, true};
inline constexpr KeyPress DOWN{0, scan::DOWN, 0, true};
inline constexpr KeyPress LEFT{0, scan::LEFT, 0, true};
inline constexpr KeyPress SHIFT_UP{0, scan::UP, SHIFT_HELD, true};
inline constexpr KeyPress CTRL_DOWN{0, scan::DOWN, CTRL_HELD, true};
inline constexpr KeyPress ALT_UP{0, scan::UP, ALT_HELD, true};
inline constexpr KeyPress KEYPAD_UP{0, scan::UP};      // keypad 8, Num Lock off
inline constexpr KeyPress KEYPAD_DOWN{0, scan::DOWN};  // keypad 2, Num Lock off
inline constexpr KeyPress KEYPAD_8{'8', scan::UP};     // keypad 8, Num Lock on
inline constexpr KeyPress KEYPAD_2{'2', scan::DOWN};
inline constexpr KeyPress KEYPAD_4{'4', scan::LEFT};
inline constexpr KeyPress KEYPAD_6{'6', scan::RIGHT};
inline constexpr KeyPress F1{0, scan::F1};
inline constexpr KeyPress F12{0, scan::F12};

}  // namespace vornapp::testing::keys
