#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornapp_server {

// Whether a WebSocket request's Origin header names a page the server allows; scheme and
// host are compared without regard to case, as browsers send them in lower case. A request
// without an Origin is refused: every browser sends one.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed);

}  // namespace vornapp_server
