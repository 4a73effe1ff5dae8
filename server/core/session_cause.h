#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vornapp_server {

// Why a session ended, whichever way its caller arrived: what the log line and the metrics
// say (what the caller is told is SessionEnd, session_end.h).
enum class SessionCause : std::uint8_t {
  program_ended,
  caller_left,
  idle,
  protocol_error,
  stopped,
  start_failed,
  time_limit,     // --max-session-length passed, however busy the caller
  sessions_full,  // no application, and the sessions folder's file system is full
};

// Each cause's name in the metrics, in the order of the enumeration.
inline constexpr std::array<std::string_view, 8> SESSION_CAUSE_NAMES = {
    "program_ended", "caller_left",  "idle",       "protocol_error",
    "stopped",       "start_failed", "time_limit", "sessions_full",
};
static_assert(static_cast<std::size_t>(SessionCause::sessions_full) + 1 ==
                  SESSION_CAUSE_NAMES.size(),
              "every SessionCause needs its name in SESSION_CAUSE_NAMES, in the same order");

}  // namespace vornapp_server
