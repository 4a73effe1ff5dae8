#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vornapp_server {

// The log: one line to standard error per session start and end and per refusal, each
// stamped with the time (UTC) and, once it is set, the server's instance tag. Nothing a
// visitor types is ever logged.
void log_line(std::string_view text,
              std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// Every later line carries `instance` after its time: "2026-03-14T09:15:02Z web1 session 17
// start, 80x25". Set once at start, before any other thread logs.
void set_log_instance(std::string_view instance);

// "2026-03-14T09:15:02Z"
std::string utc_stamp(std::chrono::system_clock::time_point when);

}  // namespace vornapp_server
