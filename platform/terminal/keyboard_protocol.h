#pragma once

#include <deque>

#include "platform/input_event.h"
#include "platform/platform.h"
#include "platform/terminal/input_pump.h"

namespace vornapp {

// The query: the keyboard protocol's flags (CSI ? u), then the primary device attributes
// (CSI c), which every terminal answers.
inline constexpr std::string_view KEYBOARD_PROTOCOL_QUERY = "\x1b[?u\x1b[c";
// The longest the query may hold up the start, answered or not.
inline constexpr Nanoseconds KEYBOARD_PROTOCOL_WAIT{100'000'000};

// Asks the terminal whether it speaks the kitty keyboard protocol, which reports every key as
// an escape code (the modes push its flags once it does): a flags reply before the device
// attributes means it does. The answers come through `pump`, the terminal's one input loop;
// keys typed meanwhile are kept, in order, in `typed`. Returns when the device attributes
// arrive or KEYBOARD_PROTOCOL_WAIT has passed, whichever is first.
bool query_keyboard_protocol(int tty, InputPump& pump, std::deque<InputEvent>& typed);

}  // namespace vornapp
