#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vornapp_server {

// When a loop's terminals are taken (TerminalWatch). A loop that watches at least `from`
// terminals and finds them ready again within `every` of its last take is busy: after
// taking what is ready it lets `every` pass before it takes again, so that one wake-up
// serves every terminal that became ready meanwhile rather than one or two. A terminal
// whose session has just been given input is answering: for ANSWER_TIME its output is
// taken at once, never held by the pace, so that a caller's key is answered as soon as the
// program has answered it. Pure bookkeeping, time given in, so that it can be tested on
// virtual time; one loop's thread only.
class WakePace {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for the program to take a key at its next step (up to 9 ms on the title
  // screen) and draw the whole answer; short enough that a caller who typed once and left
  // the program animating is soon paced again.
  static constexpr std::chrono::milliseconds ANSWER_TIME{50};

  WakePace(std::chrono::microseconds every, std::size_t from) : every_(every), from_(from) {}

  // Terminals were taken at `now` while `watched` were watched: until when the next take
  // waits, or nothing when it may come as soon as something is ready.
  std::optional<Clock::time_point> pause_after(Clock::time_point now, std::size_t watched);

  // The session of `terminal` was given input at `now`; true when it was not answering yet
  // (its terminal is then to be watched at once).
  bool answering(std::uint64_t terminal, Clock::time_point now);
  // The terminals whose answering ended by `now`, no longer answering (to be paced again).
  std::vector<std::uint64_t> take_ended(Clock::time_point now);
  // `terminal` is no longer watched.
  void forget(std::uint64_t terminal) { answering_.erase(terminal); }

 private:
  std::chrono::microseconds every_;
  std::size_t from_;
  std::optional<Clock::time_point> last_take_;                      // none yet
  std::unordered_map<std::uint64_t, Clock::time_point> answering_;  // until when
};

}  // namespace vornapp_server
