#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vornapp_web {

// Why a session ended, whichever way its caller arrived: what the log line and the metrics
// say (what the caller is told is SessionEnd, session_end.h).
enum class SessionCause : std::uint8_t {
  program_ended,
  caller_left,
  idle,
  protocol_error,
  stopped,
  start_failed,
  time_limit,  // --max-session-length passed, however busy the caller
};

// Each cause's name in the metrics, in the order of the enumeration.
inline constexpr std::array<std::string_view, 7> SESSION_CAUSE_NAMES = {
    "program_ended", "caller_left",  "idle",       "protocol_error",
    "stopped",       "start_failed", "time_limit",
};

}  // namespace vornapp_web
