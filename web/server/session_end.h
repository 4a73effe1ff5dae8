#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vornapp_web {

// How a session ended, whichever way its caller arrived.
enum class SessionEnd : std::uint8_t {
  program_ended,
  visitor_left,
  idle,
  protocol_error,
  stopped,
  start_failed,
};

// Each end's name in the metrics, in the order of the enumeration.
inline constexpr std::array<std::string_view, 6> SESSION_END_NAMES = {
    "program_ended", "visitor_left", "idle", "protocol_error", "stopped", "start_failed",
};

}  // namespace vornapp_web
