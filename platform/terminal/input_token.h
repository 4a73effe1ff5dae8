#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/input_event.h"
#include "platform/terminal/decoded_input.h"
#include "platform/terminal/terminal_dialect.h"

namespace vornapp {

// The most bytes one sequence may take; a longer one is given up.
inline constexpr std::size_t MAX_SEQUENCE_BYTES = 64;

// One complete piece of terminal input: a key, a terminal's reply, or nothing to pass on (a
// key release, a key that types nothing, a sequence not understood or broken).
struct InputToken {
  std::size_t length = 0;  // the bytes it took, at least 1
  std::optional<DecodedInput> item;
  // The Caps Lock and Num Lock state that the sequence's modifiers reported, where it has
  // modifiers (a CSI key sequence; plain bytes and SS3 sequences say nothing about locks).
  std::optional<LockReport> locks;
  // A sequence given up, for its length or at a pause before its end: the rest of it, as it
  // comes, is to be dropped too.
  bool abandoned = false;
};

// The first token of `bytes`, or none while `bytes` are only the start of one (an ESC, part of
// a sequence or of a UTF-8 character) and more may follow. With `input_paused`, nothing more
// follows these bytes for now: a lone ESC is then the Esc key (ESC [ and ESC O are Esc and a
// character), and an unfinished sequence or character is given up. `bytes` must not be empty. With
// `characters` code page 437, a byte 128-255 is one typed character of that code page.
std::optional<InputToken> parse_input_token(std::string_view bytes, bool input_paused,
                                            CharacterSet characters = CharacterSet::utf8);

}  // namespace vornapp
