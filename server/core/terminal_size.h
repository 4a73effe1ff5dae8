#pragma once

#include <optional>
#include <string_view>

namespace vornapp_server {

struct TerminalSize {
  int columns = 80;
  int rows = 25;
  friend constexpr bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// A resize message, exactly {"cols":N,"rows":M} (blanks allowed between the tokens, the two
// members in either order); none if it is anything else or a size outside 1-200 x 1-100.
std::optional<TerminalSize> parse_resize_message(std::string_view text);

// The starting size from the WebSocket target's query, "cols=N&rows=M"; 80 x 25 for what the
// query does not say; none for a size out of bounds or not a number.
std::optional<TerminalSize> size_from_query(std::string_view target);

}  // namespace vornapp_server
