#include "tests/e2e/support/typed_keys.h"

#include "platform/cp437.h"

namespace vornapp::e2e {

std::string TypedKeys::letter(char lower_case) const {
  if (!keyboard_protocol) return std::string(1, lower_case);
  // The key's code, no modifiers, and the text it types.
  const std::string code = std::to_string(static_cast<int>(lower_case));
  return "\x1b[" + code + ";;" + code + "u";
}

std::string TypedKeys::text(std::string_view cp437_text) const {
  std::string keys;
  for (const char byte : cp437_text) {
    const char32_t character = CP437_TO_UNICODE[static_cast<std::uint8_t>(byte)];
    if (!keyboard_protocol) {
      keys += utf8(character);
      continue;
    }
    // The key's unshifted character, Shift (1 + 1) for a capital, and the text it types.
    const bool capital = character >= U'A' && character <= U'Z';
    const std::string code =
        std::to_string(static_cast<unsigned>(capital ? character + 0x20 : character));
    keys += "\x1b[" + code + (capital ? ";2;" : ";;") +
            std::to_string(static_cast<unsigned>(character)) + "u";
  }
  return keys;
}

TypedKeys keys_for(const PtySession& session) {
  if (session.sequences().keyboard_protocol_depth() > 0) {
    // The key's Unicode code as the number, modifiers as 1 + their bits (Ctrl 4).
    return TypedKeys{"\x1b[13u", "\x1b[A", "\x1b[B", "\x1b[99;5u", true};
  }
  return TypedKeys{"\r", "\x1b[A", "\x1b[B", "\x03", false};
}

}  // namespace vornapp::e2e
