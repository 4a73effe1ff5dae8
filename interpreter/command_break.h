#pragma once

#include <string_view>

#include "screen/console.h"

namespace vornapp {

// What the interpreter shows, on a new line, when the user breaks off a command line.
inline constexpr std::string_view BREAK_ECHO = "^C";

// Thrown when Ctrl+C or Ctrl+Break breaks off the command line: the interpreter shows
// BREAK_ECHO and ends the whole line (the commands after it in a pipe do not run).
struct CommandBroken {};

// The break check the commands make between rows of output and while they wait.
inline void check_for_break(Console& console) {
  if (console.break_pressed()) throw CommandBroken{};
}

}  // namespace vornapp
