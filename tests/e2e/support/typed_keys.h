#pragma once

#include <string>
#include <string_view>

#include "tests/e2e/support/pty_session.h"

namespace vornapp::e2e {

// The bytes a terminal sends for the keys the tests press: the keyboard protocol's codes
// once the program has pushed its flags (every key as an escape code), the legacy ones
// otherwise.
struct TypedKeys {
  std::string enter;
  std::string up;
  std::string down;
  std::string ctrl_c;
  // A letter key without modifiers.
  std::string letter(char lower_case) const;
  // The keys that type `cp437_text` (printable code page 437 characters) as a user would:
  // its UTF-8 for a legacy terminal, one key report a character under the keyboard
  // protocol (Shift for a capital letter).
  std::string text(std::string_view cp437_text) const;
  bool keyboard_protocol = false;
};

TypedKeys keys_for(const PtySession& session);

// The name of each way of sending keys, for the tests run both ways: "KeyboardProtocol" or
// "LegacyKeys".
inline std::string keyboard_name(bool keyboard_protocol) {
  return keyboard_protocol ? "KeyboardProtocol" : "LegacyKeys";
}

}  // namespace vornapp::e2e
