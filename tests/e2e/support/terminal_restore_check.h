#pragma once

#include <string>

#include "tests/e2e/support/pty_session.h"

namespace vornapp::e2e {

// What the program left changed in its terminal, one problem a line; empty when the
// terminal is as a shell would want it back: cursor shown, autowrap on, default colours,
// no synchronized update, mouse or paste mode left on, keyboard protocol flags popped,
// and the line settings (canonical input, echo, signals, output processing) as they were.
std::string terminal_restore_problems(const PtySession& session);

}  // namespace vornapp::e2e
