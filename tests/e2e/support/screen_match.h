#pragma once

#include <string>
#include <vector>

#include "platform/screen_memory.h"
#include "screen/screen_image.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/terminal_emulator.h"

namespace vornapp::e2e {

struct MatchOptions {
  // Rows (1-25) left out of the comparison.
  std::vector<int> skipped_rows;
  // False: characters only (a terminal shown without colours).
  bool colours = true;
};

// Where the terminal differs from what the PC would show for `expected` cell: its code page
// 437 character as Unicode, its colours through the PC-to-terminal palette, its blink bit.
// A blank (space, NUL or the non-breaking space) needs only its background: no ink shows.
// Empty if they agree.
std::string cell_difference(const TerminalEmulator& terminal, int row, int column, Cell expected,
                            bool colours = true);

// The first of the 80 x 25 cells where the terminal differs from `expected`, as a readable
// message; empty if the terminal shows it all.
std::string first_difference(const TerminalEmulator& terminal, const ScreenMemory& expected,
                             const MatchOptions& options = {});

// Whether the session's terminal shows `expected` now.
bool shows(const PtySession& session, const ScreenMemory& expected,
           const MatchOptions& options = {});

// Waits until the session's terminal shows `expected`: empty once it does, the last
// difference seen if it never does.
std::string wait_for_screen(PtySession& session, const ScreenMemory& expected,
                            const MatchOptions& options = {});

// The cells of a picture as screen memory (screen/screen_image.h).
using vornapp::screen_of;

}  // namespace vornapp::e2e
