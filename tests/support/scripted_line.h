#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/input_pump.h"

namespace vornapp::testing {

// A terminal line in virtual time: bytes arrive at scripted moments; a wait jumps the clock
// to the next arrival or to its deadline; every wait and read is counted.
class ScriptedLine : public InputLine {
 public:
  explicit ScriptedLine(std::vector<std::pair<Nanoseconds, std::string>> arrivals)
      : arrivals_(std::move(arrivals)) {}

  Nanoseconds now() override { return now_; }

  Readiness wait(std::optional<Nanoseconds> deadline) override {
    waits.push_back(deadline);
    Readiness ready;
    if (next_ < arrivals_.size() && (!deadline || arrivals_[next_].first <= *deadline)) {
      now_ = std::max(now_, arrivals_[next_].first);
      ready.input = true;
    } else if (deadline) {
      now_ = std::max(now_, *deadline);
    } else {
      ready.hangup = true;  // waiting for ever on a script that has run out
    }
    return ready;
  }

  bool read(std::string& into) override {
    ++reads;
    while (next_ < arrivals_.size() && arrivals_[next_].first <= now_) {
      into += arrivals_[next_++].second;
    }
    return true;
  }

  void advance(Nanoseconds by) { now_ += by; }

  std::vector<std::optional<Nanoseconds>> waits;
  int reads = 0;

 private:
  std::vector<std::pair<Nanoseconds, std::string>> arrivals_;
  std::size_t next_ = 0;
  Nanoseconds now_{0};
};

}  // namespace vornapp::testing
