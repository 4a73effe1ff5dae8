#pragma once

#include <string_view>
#include <vector>

namespace vornapp {

// One command of a command line: its name as typed and the rest, both without the blanks
// around them.
struct Command {
  std::string_view name;
  std::string_view argument;
  friend constexpr bool operator==(const Command&, const Command&) = default;
};

// Splits a command line at each "|" into the commands of a pipe, in order; a line of blanks
// only holds none. (Views into `line`.)
std::vector<Command> split_command_line(std::string_view line);

}  // namespace vornapp
