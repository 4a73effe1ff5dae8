#pragma once

#include <string_view>

#include "screen/console.h"

namespace vornapp {

inline constexpr int PROMPT_ROW = 23;
inline constexpr int PROMPT_COLOUR = 13;
inline constexpr std::string_view PROMPT_RIGHT = " Press Enter! ";
inline constexpr std::string_view PROMPT_LEFT = "Press Enter!  ";
inline constexpr int RIGHTWARD_STEPS = 60;
inline constexpr int LEFTWARD_STEPS = 59;
inline constexpr long PROMPT_DELAY = 150;

// Switches Caps Lock and Num Lock off in the keyboard status byte, each by its own
// read-modify-write, leaving the other bits as they were.
void reset_lock_keys(Console& console);

// Shows the title picture and slides the prompt along row 23 until Enter is read.
void run_splash(Console& console);

}  // namespace vornapp
