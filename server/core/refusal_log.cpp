/*
 * Thins out the log's refusal lines for each Refusal, with one mutex over the table that line and
 * summary share. A kind's untold count rises in line and returns to zero once either method has
 * reported it.
 */
#include "server/core/refusal_log.h"

#include "server/core/session_log.h"

namespace vornapp_server {

namespace {

std::string more_since(std::uint64_t count, std::chrono::system_clock::time_point since) {
  return std::to_string(count) + " more refused since " + utc_stamp(since);
}

}  // namespace

std::optional<std::string> RefusalLog::line(Refusal why, std::string_view text,
                                            Clock::time_point now,
                                            std::chrono::system_clock::time_point when) {
  const std::lock_guard lock(mutex_);
  Kind& kind = kinds_.at(static_cast<std::size_t>(why));
  // After a line at 0 s, refusals at 3 s and 9 s are only counted, and one at 10 s is logged with
  // "2 more refused".
  if (kind.logged && now - *kind.logged < WINDOW) {
    ++kind.untold;
    return std::nullopt;
  }
  std::string logged(text);
  if (kind.untold > 0) logged += "; " + more_since(kind.untold, kind.at) + " for the same reason";
  // Reset only now, because the text above needs the previous line's time and count.
  kind = {now, when, 0};
  return logged;
}

std::vector<std::string> RefusalLog::summary() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (std::size_t why = 0; why < kinds_.size(); ++why) {
    Kind& kind = kinds_.at(why);
    if (kind.untold == 0) continue;
    lines.push_back(more_since(kind.untold, kind.at) + ": " + std::string(REFUSAL_NAMES.at(why)));
    kind.untold = 0;
  }
  return lines;
}

}  // namespace vornapp_server
