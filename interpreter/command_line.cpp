/*
 * Cuts a line at its bars, then each piece at its first blank, copying no text.
 */
#include "interpreter/command_line.h"

#include <algorithm>

namespace vornapp {

namespace {

constexpr bool is_blank(char character) {
  return character == ' ' || character == '\t';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

Command split_command(std::string_view text) {
  text = trim(text);
  const auto name_end = std::find_if(text.begin(), text.end(), is_blank);
  // Without a blank the name takes the whole piece and the argument is empty.
  const auto name_length = static_cast<std::size_t>(name_end - text.begin());
  return Command{text.substr(0, name_length), trim(text.substr(name_length))};
}

}  // namespace

std::vector<Command> split_command_line(std::string_view line) {
  std::vector<Command> commands;
  // Without this test, a blank line would give one nameless command.
  if (trim(line).empty()) return commands;
  for (;;) {
    const std::size_t bar = line.find('|');
    commands.push_back(split_command(line.substr(0, bar)));
    // Tested after the push, so the piece behind the last bar counts even when empty: "TYPE A|"
    // gives TYPE with A, then a nameless command.
    if (bar == std::string_view::npos) return commands;
    line.remove_prefix(bar + 1);
  }
}

}  // namespace vornapp
