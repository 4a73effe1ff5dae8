#include "platform/terminal/keyboard_protocol.h"

#include <variant>

#include "platform/terminal/tty_io.h"
#include "posix/full_write.h"

namespace vornapp {

bool query_keyboard_protocol(int tty, InputPump& pump, std::deque<InputEvent>& typed) {
  if (!vornapp_posix::write_all(tty, KEYBOARD_PROTOCOL_QUERY)) return false;
  const Nanoseconds give_up = steady_now() + KEYBOARD_PROTOCOL_WAIT;
  bool protocol = false;
  for (;;) {
    const Pumped pumped = pump.next(give_up);
    if (pumped.gone) return protocol;
    if (!pumped.item) {
      if (pumped.woken) continue;  // a resize, say: the platform acts on it later
      return protocol;
    }
    if (const auto* event = std::get_if<InputEvent>(&*pumped.item)) {
      typed.push_back(*event);
    } else if (std::holds_alternative<KeyboardProtocolReply>(*pumped.item)) {
      protocol = true;
    } else {
      return protocol;  // the device attributes: every answer is in
    }
  }
}

}  // namespace vornapp
