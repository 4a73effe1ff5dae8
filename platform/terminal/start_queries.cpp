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
      answers.cursor_reported = true;
    } else {
      answers.complete = true;  // the device attributes: every answer is in
      return answers;
    }
  }
}

bool LateProbeAnswer::take(const DecodedInput& reply, TerminalDialect& dialect,
                           KeyDecoder& decoder) {
  if (!awaited_) return false;
  const auto* position = std::get_if<CursorPositionReply>(&reply);
  // The device attributes without a report before them: the terminal reports no position.
  if (position == nullptr) {
    awaited_ = !std::holds_alternative<DeviceAttributesReply>(reply);
    return false;
  }
  awaited_ = false;
  const std::optional<CharacterSet> shown = character_set_shown(*position);
  if (!shown || *shown == dialect.characters) return false;
  dialect.characters = *shown;
  decoder.set_character_set(*shown);
  return true;
}

}  // namespace vornapp
