#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input_event.h"
#include "platform/platform.h"
#include "platform/terminal/input_pump.h"
#include "platform/terminal/terminal_dialect.h"

namespace vornapp {

// The keyboard protocol's query: the flags it has in force (CSI ? u).
inline constexpr std::string_view KEYBOARD_PROTOCOL_QUERY = "\x1b[?u";
// The character set probe: one character whose UTF-8 is two bytes, written at row 2, column 1
// (which the first frame paints over), then where the cursor went (CSI 6 n). A UTF-8 terminal
// shows the character in one cell, a single-byte one shows each byte in a cell of its own. The
// character is c with cedilla: narrow in every UTF-8 terminal (not of ambiguous width), and
// neither byte a C1 control of an 8-bit terminal. Row 2, because a report from row 1 has the
// bytes of a function key.
inline constexpr std::string_view CHARACTER_SET_PROBE = "\x1b[2;1H\xC3\xA7\x1b[6n";
inline constexpr unsigned PROBE_ROW = 2;
inline constexpr unsigned PROBE_COLUMN = 1;
// The primary device attributes (CSI c), which every terminal answers, and answers in order:
// asked last, its answer marks the end of the others.
inline constexpr std::string_view DEVICE_ATTRIBUTES_QUERY = "\x1b[c";
// The least the start waits for the answers of a terminal that gives none.
inline constexpr Nanoseconds KEYBOARD_PROTOCOL_WAIT{100'000'000};

// What the start asks the terminal.
struct StartQuestions {
  // Whether it speaks the kitty keyboard protocol, which reports every key as an escape code
  // (the modes push its flags once it does).
  bool keyboard_protocol = false;
  // Which character set it shows: the probe.
  bool character_set = false;
};

// What the terminal answered.
struct StartAnswers {
  bool keyboard_protocol = false;  // a flags reply came before the device attributes
  // UTF-8 or code page 437 (a single-byte terminal, as the program's callers have them); none
  // when not asked, or not answered in time.
  std::optional<CharacterSet> characters;
};

// The bytes that ask them, written as one: the device attributes query last.
std::string start_questions(const StartQuestions& questions);

// Reads the terminal's answers through `pump`, the terminal's one input loop, until the device
// attributes arrive or `give_up` (on the pump's clock) has passed, whichever is first. Only the
// answers are taken out: every key typed meanwhile is kept, in order, in `typed`.
StartAnswers read_start_answers(InputPump& pump, std::deque<InputEvent>& typed,
                                Nanoseconds give_up);

}  // namespace vornapp
