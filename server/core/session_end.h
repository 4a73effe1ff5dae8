#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/core/metrics.h"

namespace vornapp_server {

// How a session ended, as its caller is told: the web page gets the name in its end message
// ({"end":"received"}) and shows its own text for it; a terminal caller gets the same text
// as a line at the bottom of the screen.
enum class SessionEnd : std::uint8_t {
  received,
  none,
  timeout,
  stopped,
  error,
  time_limit,
  refused
};

// "received", "none", "timeout", "stopped", "error", "time_limit", "refused".
std::string_view end_name(SessionEnd end);

// The page's text for each ending (server/web/page/vornapp.js shows the same words), in plain
// ASCII so that it shows in any character set, and at most LONGEST_END_TEXT characters, so
// that a terminal caller's notice takes one row of an 80-column terminal short of its last
// column (terminal_notice.h).
std::string_view end_text(SessionEnd end);
inline constexpr std::size_t LONGEST_END_TEXT = 79;

// For a caller turned away because every place is taken.
inline constexpr std::string_view ALL_PLACES_TAKEN_TEXT =
    "All places are taken just now. Please try again in a few minutes.";
// For a caller whose address has --max-sessions-per-address running.
inline constexpr std::string_view ADDRESS_SESSIONS_TEXT =
    "Too many sessions are open from your address just now. Please try again once one has "
    "ended.";
// For a caller whose address handed in --max-applications-per-address-hour.
inline constexpr std::string_view ADDRESS_APPLICATIONS_TEXT =
    "Enough applications have come from your address this hour. Please try again later.";
// What a caller whose session is refused for `why` is told: one of the three above.
std::string_view refusal_words(Refusal why);

}  // namespace vornapp_server
