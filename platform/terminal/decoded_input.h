#pragma once

#include <variant>

#include "platform/input_event.h"

namespace vornapp {

// The terminal's answer to CSI ? u: the keyboard protocol's flags now in force (CSI ? flags u).
struct KeyboardProtocolReply {
  unsigned flags = 0;
  friend constexpr bool operator==(const KeyboardProtocolReply&,
                                   const KeyboardProtocolReply&) = default;
};

// The terminal's answer to CSI c, the primary device attributes (CSI ? ... c). Every terminal
// answers it, so it marks the end of the answers to the queries sent before it.
struct DeviceAttributesReply {
  friend constexpr bool operator==(const DeviceAttributesReply&,
                                   const DeviceAttributesReply&) = default;
};

// The terminal's answer to CSI 6 n, where its cursor is (CSI row ; column R). Only a report
// from row 2 down is told from a key: row 1's are the bytes of F3 with Shift, Alt or Ctrl.
struct CursorPositionReply {
  unsigned row = 0;
  unsigned column = 0;
  friend constexpr bool operator==(const CursorPositionReply&,
                                   const CursorPositionReply&) = default;
};

// What the key decoder hands on: an input event for the console, or a terminal's reply.
using DecodedInput =
    std::variant<InputEvent, KeyboardProtocolReply, DeviceAttributesReply, CursorPositionReply>;

}  // namespace vornapp
