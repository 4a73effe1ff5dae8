/*
 * Parses terminal output one byte at a time through a small state machine that keeps its place
 * between calls, so a sequence may be split across reads at any point. Bytes between ESC [ and the
 * final byte collect in a buffer; the final byte then updates the mode and keyboard records.
 * String sequences are passed over without being stored. Bytes must arrive in output order, as the
 * records hold the latest setting and a running depth.
 */
#include "tests/e2e/support/control_sequence_log.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace vornapp::e2e {

namespace {

constexpr char ESC = '\x1b';
constexpr char BEL = '\x07';
// More parameter bytes than any real sequence has: the rest is dropped, not stored.
constexpr std::size_t LONGEST_SEQUENCE = 256;

// The numbers of a parameter string such as "7;25"; a missing number reads as `missing`.
std::vector<int> numbers_of(std::string_view parameters, int missing) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    // The last field has no semicolon after it, so the npos from find is cut to the string's size.
    // "7;25" gives 7 and 25, and an empty string still gives one element, which the callers'
    // front() relies on.
    const std::size_t end = std::min(parameters.find(';', start), parameters.size());
    const std::string_view field = parameters.substr(start, end - start);
    int value = missing;
    // from_chars leaves the value alone when the number does not fit an int, so such a field also
    // reads as missing.
    if (!field.empty()) std::from_chars(field.data(), field.data() + field.size(), value);
    numbers.push_back(value);
    if (end == parameters.size()) return numbers;
    start = end + 1;
  }
}

}  // namespace

ControlSequenceLog::Seen ControlSequenceLog::take(char byte) {
  // Cleared for each byte, so a query is reported once, on the byte that completes it.
  query_completed_ = false;
  switch (state_) {
    case State::ground:
      if (byte == ESC) state_ = State::escape;
      break;
    case State::escape:
      if (byte == '[') {
        state_ = State::control_sequence;
        sequence_.clear();
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        state_ = State::string;  // OSC, DCS, APC, PM, SOS: skipped up to their end
      } else if (byte != ESC) {
        // Two-byte escapes such as ESC 7 end here, while a second ESC keeps waiting for what
        // follows it.
        state_ = State::ground;
      }
      break;
    case State::control_sequence:
      if (byte >= 0x40 && byte <= 0x7E) {
        finish_control_sequence(byte);
        state_ = State::ground;
      } else if (byte == ESC) {
        state_ = State::escape;  // a sequence cut short by a new one, as terminals treat it
      } else if (static_cast<unsigned char>(byte) < 0x20) {
        // Control characters inside a sequence act and are not part of it.
      } else if (sequence_.size() < LONGEST_SEQUENCE) {
        // Bytes from 0x80 up land here too, and the digit check at the end then rejects the
        // sequence.
        sequence_ += byte;
      }
      break;
    case State::string:
      if (byte == BEL) state_ = State::ground;
      if (byte == ESC) state_ = State::string_escape;
      break;
    case State::string_escape:
      state_ = byte == '\\' ? State::ground : State::string;
      break;
  }
  return query_completed_ ? Seen::keyboard_protocol_query : Seen::nothing;
}

void ControlSequenceLog::finish_control_sequence(char final_byte) {
  ++control_sequences_;
  const char leader = sequence_.empty() ? '\0' : sequence_.front();
  const bool has_leader = leader == '?' || leader == '<' || leader == '=' || leader == '>';
  const std::string_view parameters =
      has_leader ? std::string_view(sequence_).substr(1) : std::string_view(sequence_);
  // Sequences with other bytes, such as the $ in "?2026$", are counted above but change no
  // records.
  if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return;

  if (leader == '?' && (final_byte == 'h' || final_byte == 'l')) {
    for (const int mode : numbers_of(parameters, 0)) {
      private_modes_[mode] = final_byte == 'h';
      if (final_byte == 'h') ++times_set_[mode];
    }
  } else if (final_byte == 'u') {
    // Only the bare form ESC [ ? u asks; with a number it is not counted as a query.
    if (leader == '?' && parameters.empty()) {
      ++keyboard_queries_;
      query_completed_ = true;
    } else if (leader == '>') {
      ++keyboard_depth_;
      ++keyboard_pushes_;
      last_pushed_flags_ = numbers_of(parameters, 0).front();
    } else if (leader == '<') {
      // A pop without a number takes one entry. Popping 5 at depth 2 leaves 0, not -3.
      keyboard_depth_ = std::max(0, keyboard_depth_ - numbers_of(parameters, 1).front());
    }
  }
}

std::optional<bool> ControlSequenceLog::private_mode(int mode) const {
  const auto found = private_modes_.find(mode);
  if (found == private_modes_.end()) return std::nullopt;
  return found->second;
}

int ControlSequenceLog::times_set(int mode) const {
  const auto found = times_set_.find(mode);
  return found == times_set_.end() ? 0 : found->second;
}

}  // namespace vornapp::e2e
