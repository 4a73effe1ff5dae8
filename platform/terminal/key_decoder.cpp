#include "platform/terminal/key_decoder.h"

#include <cstdint>
#include <utility>

#include "platform/terminal/input_token.h"

namespace vornapp {
namespace {

// Once this much has been decoded, the bytes before it are let go.
constexpr std::size_t COMPACT_AFTER = 4096;
// An emptied buffer bigger than this (after a paste) gives its memory back.
constexpr std::size_t KEPT_CAPACITY = 16384;

// Whether `span` or more has passed from `from` to `to`, for any clock values.
bool at_least(Nanoseconds from, Nanoseconds to, Nanoseconds span) {
  if (to < from) return false;
  const std::uint64_t elapsed =
      static_cast<std::uint64_t>(to.count()) - static_cast<std::uint64_t>(from.count());
  return elapsed >= static_cast<std::uint64_t>(span.count());
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Nanoseconds now) {
  if (bytes.empty()) return;
  if (pending_bytes() > 0 && last_arrival_ && at_least(*last_arrival_, now, escape_timeout_) &&
      (pauses_.empty() || pauses_.back() != buffer_.size())) {
    pauses_.push_back(buffer_.size());
  }
  buffer_.append(bytes);
  last_arrival_ = now;
}

std::optional<DecodedInput> KeyDecoder::next(Nanoseconds now) {
  if (waiting_) return std::exchange(waiting_, std::nullopt);
  while (start_ < buffer_.size()) {
    const std::size_t end = burst_end();
    if (dropping_sequence_) {
      drop_rest_of_sequence(end);
      continue;
    }
    const bool paused = end < buffer_.size() || at_least(*last_arrival_, now, escape_timeout_);
    std::optional<InputToken> token = parse_input_token(
        std::string_view(buffer_).substr(start_, end - start_), paused, characters_);
    if (!token) return std::nullopt;  // the start of a sequence: wait for the rest
    consume(token->length);
    dropping_sequence_ = token->abandoned;
    if (keyboard_protocol_ && token->locks && token->locks != reported_locks_) {
      reported_locks_ = token->locks;
      waiting_ = std::move(token->item);
      return DecodedInput{InputEvent{*token->locks}};
    }
    if (token->item) return std::move(token->item);
  }
  return std::nullopt;
}

std::optional<Nanoseconds> KeyDecoder::deadline() const {
  if (waiting_) return last_arrival_;
  if (start_ == buffer_.size()) return std::nullopt;
  const std::size_t end = burst_end();
  if (end < buffer_.size() ||
      parse_input_token(std::string_view(buffer_).substr(start_, end - start_), false,
                        characters_)) {
    return last_arrival_;  // ready now
  }
  return *last_arrival_ + escape_timeout_;
}

void KeyDecoder::discard() {
  std::string().swap(buffer_);
  start_ = 0;
  pauses_.clear();
  waiting_.reset();
  dropping_sequence_ = false;
}

std::size_t KeyDecoder::burst_end() const {
  return pauses_.empty() ? buffer_.size() : pauses_.front();
}

void KeyDecoder::drop_rest_of_sequence(std::size_t end) {
  std::size_t length = 0;
  bool ended = false;
  while (start_ + length < end) {
    const auto byte = static_cast<unsigned char>(buffer_[start_ + length]);
    if (byte < 0x20 || byte > 0x7E) {  // not part of a sequence: decoded as usual
      ended = true;
      break;
    }
    ++length;
    if (byte >= 0x40) {  // the final byte
      ended = true;
      break;
    }
  }
  // A pause does not end it: the rest of a sequence sent slowly is no more typed than its start.
  if (ended) dropping_sequence_ = false;
  consume(length);
}

void KeyDecoder::consume(std::size_t length) {
  start_ += length;
  while (!pauses_.empty() && pauses_.front() <= start_) pauses_.pop_front();
  if (start_ == buffer_.size()) {
    start_ = 0;
    if (buffer_.capacity() > KEPT_CAPACITY) {
      std::string().swap(buffer_);
    } else {
      buffer_.clear();
    }
  } else if (start_ >= COMPACT_AFTER && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    for (std::size_t& pause : pauses_) pause -= start_;
    start_ = 0;
  }
}

}  // namespace vornapp
