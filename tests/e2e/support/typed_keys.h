#pragma once

#include <string>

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
  bool keyboard_protocol = false;
};

TypedKeys keys_for(const PtySession& session);

}  // namespace vornapp::e2e
