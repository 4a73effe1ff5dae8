/*
 * Turns terminal bytes into decoded items, handed out one a call. Each pass asks the decoder
 * first, so what it already holds goes out before the line is waited on or read again. The time of
 * the last look at the line is kept, which spares repeated polls a read.
 */
#include "platform/terminal/input_pump.h"

#include <algorithm>
#include <utility>

namespace vornapp {

Nanoseconds TtyInputLine::now() {
  return steady_now();
}

Readiness TtyInputLine::wait(std::optional<Nanoseconds> deadline) {
  const Readiness ready = wait_for_input(tty_, wakeup_, deadline);
  if (ready.wakeup) drain(wakeup_);  // the notes themselves are flags, taken by the platform
  return ready;
}

bool TtyInputLine::read(std::string& into) {
  return read_available(tty_, into);
}

std::optional<Nanoseconds> wait_deadline(std::optional<Nanoseconds> caller,
                                         std::optional<Nanoseconds> held, Nanoseconds now) {
  if (!held || *held <= now) return caller;
  return caller ? std::min(*caller, *held) : *held;
}

Pumped InputPump::next(std::optional<Nanoseconds> deadline) {
  for (;;) {
    const Nanoseconds now = line_.now();
    if (std::optional<DecodedInput> item = decoder_.next(now)) return {.item = std::move(item)};
    if (deadline && now >= *deadline) {
      // Only what has already arrived: what the last look found, while it still stands.
      if (looked_at_ && now - *looked_at_ < LOOK_STANDS_FOR) return {};
      // A passed deadline still gets one read, which does not wait, so a caller that only polls
      // sees new keys.
      if (!read_and_feed(now)) return {.gone = true};
      return {.item = decoder_.next(now)};
    }
    const Readiness ready = line_.wait(wait_deadline(deadline, decoder_.deadline(), now));
    if (ready.interrupted) continue;  // nothing learnt: a signal's note wakes the next wait
    const Nanoseconds woke = line_.now();
    // An empty read ends the input only together with a hangup; bytes that arrive with the hangup
    // are decoded first.
    if ((ready.input || ready.hangup) &&
        (!read_and_feed(woke) || (bytes_.empty() && ready.hangup))) {
      return {.gone = true};
    }
    // A timeout counts as a look too: the next pass, now past the deadline, can return empty
    // without reading.
    looked_at_ = woke;
    if (ready.wakeup) return {.item = decoder_.next(woke), .woken = true};
  }
}

bool InputPump::read_and_feed(Nanoseconds now) {
  bytes_.clear();
  if (!line_.read(bytes_)) return false;
  decoder_.feed(bytes_, now);
  looked_at_ = now;
  return true;
}

}  // namespace vornapp
