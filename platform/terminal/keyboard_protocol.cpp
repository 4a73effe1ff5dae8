#include "platform/terminal/keyboard_protocol.h"

#include <algorithm>
#include <string>
#include <variant>

#include "platform/terminal/tty_io.h"

namespace vornapp {

bool query_keyboard_protocol(int tty, KeyDecoder& decoder, std::deque<InputEvent>& typed) {
  if (!write_all(tty, KEYBOARD_PROTOCOL_QUERY)) return false;
  const Nanoseconds give_up = steady_now() + KEYBOARD_PROTOCOL_WAIT;
  bool protocol = false;
  std::string bytes;
  for (;;) {
    while (std::optional<DecodedInput> decoded = decoder.next(steady_now())) {
      if (const auto* event = std::get_if<InputEvent>(&*decoded)) {
        typed.push_back(*event);
      } else if (std::holds_alternative<KeyboardProtocolReply>(*decoded)) {
        protocol = true;
      } else {
        return protocol;  // the device attributes: every answer is in
      }
    }
    const Nanoseconds now = steady_now();
    if (now >= give_up) return protocol;
    Nanoseconds until = give_up;
    if (const std::optional<Nanoseconds> held = decoder.deadline(); held && *held > now) {
      until = std::min(until, *held);
    }
    const Readiness ready = wait_for_input(tty, -1, until);
    if (ready.input || ready.hangup) {
      bytes.clear();
      if (!read_available(tty, bytes) || (bytes.empty() && ready.hangup)) return protocol;
      decoder.feed(bytes, steady_now());
    }
  }
}

}  // namespace vornapp
