#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vornapp {

// Writes all of `bytes` to the terminal for a signal handler (async-signal-safe): it gives up
// once the terminal has taken nothing for `patience_ms`, so that a terminal that has stopped
// reading cannot keep the program from ending. (Every other write to the terminal is
// vornapp_posix::write_all, which waits as long as it takes.)
bool write_all_within(int fd, std::string_view bytes, int patience_ms);

// What waiting on the terminal found.
struct Readiness {
  bool input = false;        // the terminal has bytes to read
  bool wakeup = false;       // a signal handler wrote to the wake-up pipe
  bool hangup = false;       // the terminal is gone (what it sent before may still be read)
  bool interrupted = false;  // a signal cut the wait short: nothing is known
};

// Waits until the terminal or the wake-up pipe (-1: none) is readable or `deadline` (on the
// steady clock; none: no limit) has passed. An interrupted wait returns `interrupted`.
Readiness wait_for_input(int tty, int wakeup, std::optional<Nanoseconds> deadline);

// Appends what the terminal has to read now, without waiting; false if it is gone.
bool read_available(int tty, std::string& into);

// Empties the wake-up pipe.
void drain(int fd);

// The steady clock as the platform counts time.
Nanoseconds steady_now();

}  // namespace vornapp
