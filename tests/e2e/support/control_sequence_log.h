#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace vornapp::e2e {

// Reads a program's output byte by byte, as a terminal's parser would, and keeps what the
// emulator does not tell: the last setting of each DEC private mode (autowrap 7, cursor 25,
// synchronized output 2026, ...), and the keyboard protocol's query, pushes and pops.
class ControlSequenceLog {
 public:
  enum class Seen { nothing, keyboard_protocol_query };

  // Takes the next output byte; says when it completed a sequence the terminal must answer.
  Seen take(char byte);

  // The last value set for DEC private mode `mode` (h: true, l: false); none if never set.
  std::optional<bool> private_mode(int mode) const;
  // How many times the program switched mode `mode` on.
  int times_set(int mode) const;

  // Keyboard protocol: flags pushed and not popped yet, and how often it was asked about.
  int keyboard_protocol_depth() const { return keyboard_depth_; }
  int keyboard_protocol_pushes() const { return keyboard_pushes_; }
  int keyboard_protocol_queries() const { return keyboard_queries_; }
  // The flags of the last push; none if nothing was pushed.
  std::optional<int> last_pushed_keyboard_flags() const { return last_pushed_flags_; }

  // Control sequences (CSI ...) seen so far.
  std::size_t control_sequences() const { return control_sequences_; }

 private:
  enum class State { ground, escape, control_sequence, string, string_escape };

  void finish_control_sequence(char final_byte);

  State state_ = State::ground;
  std::string sequence_;  // parameter and intermediate bytes of the CSI being read
  std::map<int, bool> private_modes_;
  std::map<int, int> times_set_;
  int keyboard_depth_ = 0;
  int keyboard_pushes_ = 0;
  int keyboard_queries_ = 0;
  std::optional<int> last_pushed_flags_;
  std::size_t control_sequences_ = 0;
  bool query_completed_ = false;
};

}  // namespace vornapp::e2e
