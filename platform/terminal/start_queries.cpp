#include "platform/terminal/start_queries.h"

#include <variant>

namespace vornapp {

namespace {

// Where the probe's character left the cursor: one cell on in a UTF-8 terminal, two in a
// single-byte one; anything else tells nothing.
std::optional<CharacterSet> character_set_shown(const CursorPositionReply& reply) {
  if (reply.row != PROBE_ROW || reply.column <= PROBE_COLUMN) return std::nullopt;
  return reply.column == PROBE_COLUMN + 1 ? CharacterSet::utf8 : CharacterSet::cp437;
}

}  // namespace

std::string start_questions(const StartQuestions& questions) {
  std::string bytes;
  if (questions.keyboard_protocol) bytes += KEYBOARD_PROTOCOL_QUERY;
  if (questions.character_set) bytes += CHARACTER_SET_PROBE;
  bytes += DEVICE_ATTRIBUTES_QUERY;
  return bytes;
}

StartAnswers read_start_answers(InputPump& pump, std::deque<InputEvent>& typed,
                                Nanoseconds give_up) {
  StartAnswers answers;
  for (;;) {
    const Pumped pumped = pump.next(give_up);
    if (pumped.gone) return answers;
    if (!pumped.item) {
      if (pumped.woken) continue;  // a resize, say: the platform acts on it later
      return answers;
    }
    if (const auto* event = std::get_if<InputEvent>(&*pumped.item)) {
      typed.push_back(*event);
    } else if (std::holds_alternative<KeyboardProtocolReply>(*pumped.item)) {
      answers.keyboard_protocol = true;
    } else if (const auto* position = std::get_if<CursorPositionReply>(&*pumped.item)) {
      answers.characters = character_set_shown(*position);
    } else {
      return answers;  // the device attributes: every answer is in
    }
  }
}

}  // namespace vornapp
