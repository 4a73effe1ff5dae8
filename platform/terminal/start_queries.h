#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input_event.h"
#include "platform/platform.h"
#include "platform/terminal/decoded_input.h"
#include "platform/terminal/input_pump.h"
#include "platform/terminal/key_decoder.h"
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
  // Whether a cursor position report came, telling something or not.
  bool cursor_reported = false;
  // Whether the device attributes came: once they have, no answer is still to come.
  bool complete = false;
};

// The bytes that ask them, written as one: the device attributes query last.
std::string start_questions(const StartQuestions& questions);

// Reads the terminal's answers through `pump`, the terminal's one input loop, until the device
// attributes arrive or `give_up` (on the pump's clock) has passed, whichever is first. Only the
// answers are taken out: every key typed meanwhile is kept, in order, in `typed`.
StartAnswers read_start_answers(InputPump& pump, std::deque<InputEvent>& typed,
                                Nanoseconds give_up);

// The character set probe's answer where it comes after the start stopped waiting for it (a
// terminal slow to answer, behind a loaded converter or link). It is awaited where the probe
// was asked and neither its answer nor the device attributes (which come after it) came in
// time. The first cursor position report after that is its answer; where it contradicts the
// character set in force, that changes for the cells and for the keys still to be decoded.
class LateProbeAnswer {
 public:
  LateProbeAnswer() = default;
  LateProbeAnswer(const StartQuestions& questions, const StartAnswers& answers)
      : awaited_(questions.character_set && !answers.cursor_reported && !answers.complete) {}

  // Takes `reply`, a reply to the start's questions that the pump gave after the start (it is
  // never a key): where it is the awaited answer and shows another character set than
  // `dialect`'s, `dialect` and `decoder` change to it, and true says that the screen must be
  // painted again whole.
  bool take(const DecodedInput& reply, TerminalDialect& dialect, KeyDecoder& decoder);

 private:
  bool awaited_ = false;
};

}  // namespace vornapp
