#pragma once

#include <string_view>

namespace vornapp_web {

// How a session ended, as its caller is told: the web page gets the name in its end message
// ({"end":"received"}) and shows its own text for it; a terminal caller gets the same text
// as a line at the bottom of the screen.
enum class SessionEnd { received, none, timeout, stopped, error };

// "received", "none", "timeout", "stopped", "error".
std::string_view end_name(SessionEnd end);

// The page's text for each ending (web/assets/vornapp.js shows the same words), in plain
// ASCII so that it shows in any character set.
std::string_view end_text(SessionEnd end);

// For a caller turned away because every place is taken.
inline constexpr std::string_view ALL_PLACES_TAKEN_TEXT =
    "All places are taken just now. Please try again in a few minutes.";

}  // namespace vornapp_web
