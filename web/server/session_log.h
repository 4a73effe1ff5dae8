#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vornapp_web {

// The log: one line to standard error per session start and end and per refusal, each
// stamped with the time (UTC). Nothing a visitor types is ever logged.
void log_line(std::string_view text,
              std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// "2026-03-14T09:15:02Z"
std::string utc_stamp(std::chrono::system_clock::time_point when);

}  // namespace vornapp_web
