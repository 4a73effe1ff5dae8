/*
 * Checks what state a program has left its terminal in and gathers each mismatch as a line of
 * text. The evidence comes from the session: the emulated screen, the log of control sequences and
 * the termios line settings. A failed check does not stop the later ones, so one call reports all
 * it finds.
 */
#include "tests/e2e/support/terminal_restore_check.h"

#include <termios.h>

#include <array>
#include <utility>

namespace vornapp::e2e {

namespace {

// DEC private mode numbers, as in ESC [ ? 7 h to set and ESC [ ? 7 l to reset. These two are wrong
// when off, the modes below when on.
constexpr int AUTOWRAP = 7;
constexpr int CURSOR_SHOWN = 25;

// Modes a program may switch on and must switch off again before it goes.
constexpr std::array<std::pair<int, const char*>, 8> MODES_TO_LEAVE_OFF = {{
    {1000, "mouse reporting"},
    {1002, "mouse drag reporting"},
    {1003, "mouse motion reporting"},
    {1006, "mouse SGR coordinates"},
    {1049, "alternate screen"},
    {47, "alternate screen"},
    {2004, "bracketed paste"},
    {2026, "synchronized update"},
}};

// The pointer to member lets one loop test flags that live in different termios fields.
struct LineSetting {
  tcflag_t termios::*field;
  tcflag_t flag;
  const char* name;
};
constexpr std::array<LineSetting, 7> LINE_SETTINGS = {{
    {&termios::c_lflag, ICANON, "ICANON"},
    {&termios::c_lflag, ECHO, "ECHO"},
    {&termios::c_lflag, ISIG, "ISIG"},
    {&termios::c_lflag, IEXTEN, "IEXTEN"},
    {&termios::c_iflag, ICRNL, "ICRNL"},
    {&termios::c_iflag, IXON, "IXON"},
    {&termios::c_oflag, OPOST, "OPOST"},
}};

}  // namespace

std::string terminal_restore_problems(const PtySession& session) {
  std::string problems;
  const auto problem = [&problems](const std::string& text) { problems += text + "\n"; };
  const ControlSequenceLog& sequences = session.sequences();

  if (!session.screen().cursor().visible) problem("the cursor is hidden");
  if (sequences.private_mode(CURSOR_SHOWN) == false) problem("the last cursor mode set hides it");
  if (sequences.private_mode(AUTOWRAP) == false) problem("autowrap is left off");
  for (const auto& [mode, name] : MODES_TO_LEAVE_OFF) {
    if (sequences.private_mode(mode) == true) {
      // Modes 1049 and 47 share a name, so the number tells them apart.
      problem(std::string(name) + " (mode " + std::to_string(mode) + ") is left on");
    }
  }
  if (!session.screen().pen_is_default()) problem("the colours and attributes are not reset");
  // Each push needs its own pop: two pushes and one pop leave a depth of 1.
  if (sequences.keyboard_protocol_depth() != 0) {
    problem("keyboard protocol flags pushed " +
            std::to_string(sequences.keyboard_protocol_depth()) + " more time(s) than popped");
  }
  const std::optional<termios> now = session.current_settings();
  if (!now) {
    problem("the terminal's line settings cannot be read");
  } else {
    for (const LineSetting& setting : LINE_SETTINGS) {
      // The measure is the setting at the start, not a fixed value: ECHO on then and off now gives
      // "line setting ECHO is off", while a flag off both times is no problem.
      const bool was = (session.initial_settings().*setting.field & setting.flag) != 0;
      const bool is = ((*now).*setting.field & setting.flag) != 0;
      if (was != is) {
        problem(std::string("line setting ") + setting.name + (is ? " is on" : " is off"));
      }
    }
  }
  return problems;
}

}  // namespace vornapp::e2e
