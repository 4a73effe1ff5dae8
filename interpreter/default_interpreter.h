#pragma once

#include <filesystem>
#include <string_view>

#include "screen/console.h"

namespace vornapp {

// The messages the interpreter prints, each followed by a line end.
inline constexpr std::string_view BAD_COMMAND_MESSAGE = "Bad command or file name";
inline constexpr std::string_view FILE_NOT_FOUND_MESSAGE = "File not found - ";  // + the name
inline constexpr std::string_view PARAMETER_MISSING_MESSAGE = "Required parameter missing";

// The command interpreter that runs when COMSPEC is not set: a small program of its own on
// the console services. It knows TYPE FILE and MORE, joined by "|" into a pipe, in any
// letter case. Output goes to the screen as a byte stream with ANSI escape sequences, from
// the console's cursor and colour; the console's cursor is left where the output ended.
void run_default_interpreter(Console& console, std::string_view command_line);

// The same, looking files up in `directory` rather than the current one.
void run_default_interpreter(Console& console, std::string_view command_line,
                             const std::filesystem::path& directory);

}  // namespace vornapp
