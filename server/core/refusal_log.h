#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/metrics.h"

namespace vornapp_server {

// The log's lines for refusals, so that a flood cannot flood the log: of each kind of
// refusal (Refusal) one line in WINDOW, the first; the ones after it within the window are
// only counted, and the count goes with the next line of that kind ("...; 311 more refused
// since 2026-03-14T09:15:02Z for the same reason") or, at the end, with summary(). The metrics
// count every one. Safe from any thread; time comes in from the caller.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds WINDOW{10};

  // The line to log for a refusal of kind `why` told as `text`, or none when one of its
  // kind was logged within WINDOW.
  std::optional<std::string> line(
      Refusal why, std::string_view text, Clock::time_point now = Clock::now(),
      std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
  // A line for each kind with refusals not yet told.
  std::vector<std::string> summary();

 private:
  struct Kind {
    std::optional<Clock::time_point> logged;   // when its last line was logged
    std::chrono::system_clock::time_point at;  // the same on the wall clock, for the line
    std::uint64_t untold = 0;
  };

  std::mutex mutex_;
  std::array<Kind, REFUSAL_NAMES.size()> kinds_{};
};

}  // namespace vornapp_server
