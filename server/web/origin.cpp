/*
 * Matches the Origin against each allowed entry as a whole string, ignoring only case, so scheme,
 * host and port must all agree; an empty list allows none.
 */
#include "server/web/origin.h"

#include <algorithm>
#include <cctype>

namespace vornapp_server {

bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
  if (origin.empty()) return false;
  const auto same = [origin](const std::string& candidate) {
    return std::ranges::equal(origin, candidate, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) ==
             std::tolower(static_cast<unsigned char>(b));
    });
  };
  return std::ranges::any_of(allowed, same);
}

}  // namespace vornapp_server
