#pragma once

// The built program in a terminal, for the end-to-end tests and the benchmarks (whose
// targets define VORNAPP_EXECUTABLE as the program's path).

#include <string_view>

#include "tests/e2e/support/pty_session.h"

#ifndef VORNAPP_EXECUTABLE
#error "VORNAPP_EXECUTABLE must name the built program"
#endif

namespace vornapp::e2e {

// vornapp in a terminal of `rows` x `columns` that answers the keyboard protocol query
// if `keyboard_protocol`, with TERM=xterm-256color and neither NO_COLOR nor COMSPEC set.
inline SessionOptions vornapp_options(bool keyboard_protocol = false, int rows = 25,
                                      int columns = 80) {
  SessionOptions options;
  options.argv = {VORNAPP_EXECUTABLE};
  options.rows = rows;
  options.columns = columns;
  options.answer_keyboard_protocol_query = keyboard_protocol;
  return options;
}

// The words of the one-line notice that a window smaller than 80 x 25 gets at the start.
inline constexpr std::string_view SMALL_WINDOW_NOTICE = "VORNAPP needs 80 x 25.";

// In a window smaller than 80 x 25: waits for the notice and presses Enter, so that the
// program starts in the unsupported video mode.
inline bool start_past_small_window_notice(PtySession& session) {
  return session.wait_until([&] { return session.screen().contains(SMALL_WINDOW_NOTICE); }) &&
         session.send("\r");
}

}  // namespace vornapp::e2e
