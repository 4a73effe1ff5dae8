#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornapp_server {

// The longest terminal name taken from a caller.
inline constexpr std::size_t LONGEST_TERMINAL_NAME = 64;

// The TERM a caller's terminal gives (telnet's TERMINAL-TYPE, SSH's pty-req) chooses the
// program's terminal database entry, so only a plain name is taken: 1-64 letters, digits,
// '.', '+', '-' and '_', beginning with a letter or digit. None for anything else; the
// listener then uses its own default.
std::optional<std::string> plain_terminal_name(std::string_view name);

}  // namespace vornapp_server
