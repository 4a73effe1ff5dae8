#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornapp_server {

// A time in HTTP's date form, "Sun, 06 Nov 1994 08:49:37 GMT", in seconds since the epoch.
std::string format_http_date(std::int64_t seconds);

// The seconds a date in that form stands for; none for anything else (the older forms a
// sender must no longer make included: a condition that cannot be read is no condition).
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace vornapp_server
