#include "platform/terminal/input_token.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/terminal/pc_key_tables.h"
#include "platform/utf8.h"

namespace vornapp {
namespace {

using namespace pc_keys;

constexpr char ESCAPE = '\x1b';
constexpr char CSI_INTRODUCER = '[';   // ESC [
constexpr char SS3_INTRODUCER = 'O';   // ESC O
constexpr char X10_MOUSE_FINAL = 'M';  // ESC [ M
constexpr std::size_t X10_MOUSE_REPORT_BYTES = 6;

// --- Tokens ---

InputToken nothing(std::size_t length, std::optional<LockReport> locks = std::nullopt) {
  return InputToken{length, std::nullopt, locks};
}

InputToken item(std::size_t length, InputEvent event,
                std::optional<LockReport> locks = std::nullopt) {
  return InputToken{length, DecodedInput{event}, locks};
}

InputToken unmappable(std::size_t length) {
  return item(length, UnmappableCharacter{});
}

InputToken reply(std::size_t length, DecodedInput answer) {
  return InputToken{length, answer, std::nullopt};
}

// A sequence given up, for its length or for a pause before its end: its rest, as it comes, is
// dropped to its final byte.
InputToken abandoned_sequence(std::size_t length = MAX_SEQUENCE_BYTES) {
  InputToken token = nothing(length);
  token.abandoned = true;
  return token;
}

// --- Keys and their modifiers ---

constexpr bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What a character key types with Ctrl held, as on the PC: the control characters of the
// letters and of [ \ ] 6 -, LF for Enter; keys without one become extended keys (0).
std::uint8_t control_character(std::uint8_t character) {
  if (is_ascii_letter(character)) return character & 0x1F;
  switch (character) {
    case '[':
    case '{':
      return 27;
    case '\\':
    case '|':
      return 28;
    case ']':
    case '}':
      return 29;
    case '6':
    case '^':
      return 30;
    case '-':
    case '_':
      return 31;
    case 13:
      return 10;
    default:
      return character < 32 ? character : 0;
  }
}

// The key with Shift, Ctrl and Alt added as the PC keyboard delivers it: Alt makes a character
// key an extended key (character 0), Ctrl gives the control character, Shift+Tab is extended.
KeyPress with_modifiers(KeyPress key, std::uint8_t modifiers) {
  key.modifiers |= modifiers;
  if (key.character == 0) return key;
  if ((modifiers & ALT_HELD) != 0) {
    key.character = 0;
  } else if ((modifiers & CTRL_HELD) != 0) {
    key.character = control_character(key.character);
  } else if ((modifiers & SHIFT_HELD) != 0 && key.scan == scan::TAB) {
    key.character = 0;
  }
  return key;
}

std::uint8_t pc_modifiers(unsigned bits) {
  return static_cast<std::uint8_t>(((bits & MODIFIER_SHIFT) != 0 ? SHIFT_HELD : 0) |
                                   ((bits & MODIFIER_ALT) != 0 ? ALT_HELD : 0) |
                                   ((bits & MODIFIER_CTRL) != 0 ? CTRL_HELD : 0));
}

LockReport locks_of(unsigned bits) {
  return LockReport{(bits & MODIFIER_CAPS_LOCK) != 0, (bits & MODIFIER_NUM_LOCK) != 0};
}

// A typed character as the key that types it: its code page 437 byte and its US scan code.
std::optional<KeyPress> character_key(char32_t code_point) {
  const std::optional<std::uint8_t> byte = unicode_to_cp437(code_point);
  if (!byte) return std::nullopt;
  return KeyPress{*byte, layout_scan_code(code_point)};
}

// A token that does not start with ESC: a control byte or a UTF-8 character.
std::optional<InputToken> parse_plain(std::string_view bytes, bool input_paused,
                                      CharacterSet characters) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte < CONTROL_KEYS.size()) return item(1, CONTROL_KEYS[byte]);
  if (byte == DELETE_CHARACTER) return item(1, BACKSPACE_KEY);
  if (characters == CharacterSet::cp437 && byte >= 0x80) {
    // A code page 437 terminal sends each character as its own byte.
    return item(1, KeyPress{byte, layout_scan_code(CP437_TO_UNICODE[byte])});
  }
  const Utf8Decoded character = decode_utf8(bytes);
  switch (character.kind) {
    case Utf8Decoded::Kind::incomplete:
      if (!input_paused) return std::nullopt;
      return unmappable(bytes.size());
    case Utf8Decoded::Kind::invalid:
      return unmappable(character.length);
    case Utf8Decoded::Kind::character:
      break;
  }
  if (const std::optional<KeyPress> key = character_key(character.code_point)) {
    return item(character.length, *key);
  }
  return unmappable(character.length);
}

// --- Control sequence parameters ---

// The parameters of a sequence: fields split by ';', sub-fields by ':', each a number or
// empty; a private marker (< = > ?) may stand first; intermediate bytes (20h-2Fh) may follow.
class Parameters {
 public:
  explicit Parameters(std::string_view bytes) {
    for (std::size_t index = 0; index < bytes.size(); ++index) {
      const char byte = bytes[index];
      if (byte >= '0' && byte <= '9') {
        if (intermediates_) malformed_ = true;
        add_digit(byte);
      } else if (byte == ':') {
        ++subfield_;
      } else if (byte == ';') {
        ++field_, subfield_ = 0;
      } else if (byte >= '<' && byte <= '?') {
        if (index == 0) {
          marker_ = byte;
        } else {
          malformed_ = true;
        }
      } else {
        intermediates_ = true;
      }
    }
  }

  char marker() const { return marker_; }
  bool plain() const { return !malformed_ && !intermediates_; }
  // The number in `field` (`subfield`), or `fallback` where it is empty or missing.
  unsigned value(std::size_t field, std::size_t subfield, unsigned fallback) const {
    if (field >= FIELDS || subfield >= SUBFIELDS) return fallback;
    return values_[field][subfield].value_or(fallback);
  }
  bool has(std::size_t field, std::size_t subfield) const {
    return field < FIELDS && subfield < SUBFIELDS && values_[field][subfield].has_value();
  }
  // The number of fields written (the last one that holds anything, plus one).
  std::size_t field_count() const { return field_ + 1; }

 private:
  static constexpr std::size_t FIELDS = 4;
  static constexpr std::size_t SUBFIELDS = 4;
  // Larger numbers mean nothing here; they stay at this value.
  static constexpr unsigned NUMBER_LIMIT = 100'000'000;

  void add_digit(char digit) {
    if (field_ >= FIELDS || subfield_ >= SUBFIELDS) return;
    std::optional<unsigned>& slot = values_[field_][subfield_];
    const unsigned before = slot.value_or(0);
    slot = before >= NUMBER_LIMIT ? NUMBER_LIMIT : before * 10 + static_cast<unsigned>(digit - '0');
  }

  std::array<std::array<std::optional<unsigned>, SUBFIELDS>, FIELDS> values_{};
  std::size_t field_ = 0;
  std::size_t subfield_ = 0;
  char marker_ = 0;
  bool intermediates_ = false;
  bool malformed_ = false;
};

// The modifiers field of a key sequence: 1 + the modifier bits, with the event type after a
// colon. Field 1 in every CSI form.
struct Modifiers {
  unsigned bits = 0;
  bool release = false;
};

// The field holds 1 + eight modifier bits (Shift, Alt, Ctrl, Super, Hyper, Meta, Caps Lock,
// Num Lock) in the kitty keyboard protocol, 1 + four in xterm's; a missing one means 1.
// Anything outside 1-256 is no modifiers value: the report is malformed, and none.
std::optional<Modifiers> modifiers_in(const Parameters& parameters, std::size_t field) {
  const unsigned value = parameters.value(field, 0, 1);
  if (value < 1 || value > MODIFIER_VALUE_LIMIT) return std::nullopt;
  return Modifiers{value - 1, parameters.value(field, 1, 1) == EVENT_RELEASE};
}

// A legacy key (cursor block, function key, keypad) with the sequence's modifiers.
InputToken modified_key(std::size_t length, KeyPress key, const Parameters& parameters) {
  const std::optional<Modifiers> modifiers = modifiers_in(parameters, 1);
  if (!modifiers) return nothing(length);
  const LockReport locks = locks_of(modifiers->bits);
  if (modifiers->release) return nothing(length, locks);
  return item(length, with_modifiers(key, pc_modifiers(modifiers->bits)), locks);
}

// CSI code ; modifiers : event ; text u, the key report of the kitty keyboard protocol.
InputToken protocol_key(std::size_t length, const Parameters& parameters) {
  if (!parameters.has(0, 0)) return nothing(length);
  const unsigned code = parameters.value(0, 0, 0);
  const std::optional<Modifiers> reported = modifiers_in(parameters, 1);
  if (!reported) return nothing(length);
  const Modifiers modifiers = *reported;
  const LockReport locks = locks_of(modifiers.bits);
  if (modifiers.release) return nothing(length, locks);
  const std::uint8_t held = pc_modifiers(modifiers.bits);
  // The text the key typed, where the terminal reports it (control characters are not text).
  std::optional<char32_t> text;
  if (parameters.has(2, 0)) {
    const char32_t first = parameters.value(2, 0, 0);
    if (first >= 0x20 && first != 0x7F) text = first;
  }

  if (code == PROTOCOL_PAUSE) {
    if ((held & CTRL_HELD) != 0) return item(length, CtrlBreak{}, locks);
    return nothing(length, locks);
  }
  if (code >= FIRST_KEYPAD_CODE && code <= LAST_KEYPAD_CODE) {
    KeyPress key = KEYPAD_KEYS[code - FIRST_KEYPAD_CODE];
    if (key.character != 0 && text) {  // a keypad's decimal key may type ',' for instance
      if (const std::optional<std::uint8_t> byte = unicode_to_cp437(*text)) key.character = *byte;
    }
    return item(length, with_modifiers(key, held), locks);
  }
  if (code >= PROTOCOL_FIRST_PRIVATE && code <= PROTOCOL_LAST_PRIVATE) {
    return nothing(length, locks);  // lock and modifier keys, media keys, F13-F35: no PC key
  }
  if (code == 0 && !text) return nothing(length, locks);
  if (code != 0 && code < CONTROL_KEYS.size()) {
    return item(length, with_modifiers(CONTROL_KEYS[code], held), locks);
  }
  if (code == PROTOCOL_BACKSPACE) return item(length, with_modifiers(BACKSPACE_KEY, held), locks);
  if (code > 0x10FFFF) return nothing(length, locks);

  // A character key. The code is the key's unshifted character (0: text with no key known);
  // without reported text, Shift and Caps Lock say what it typed.
  char32_t typed = code;
  if (text) {
    typed = *text;
  } else {
    if ((modifiers.bits & MODIFIER_SHIFT) != 0) typed = layout_shifted(code);
    if ((modifiers.bits & MODIFIER_CAPS_LOCK) != 0 && is_ascii_letter(typed)) typed ^= 0x20;
  }
  const std::uint8_t scan_code = code < 0x80 ? layout_scan_code(code) : 0;
  if (const std::optional<std::uint8_t> byte = unicode_to_cp437(typed)) {
    return item(length, with_modifiers(KeyPress{*byte, scan_code}, held), locks);
  }
  // A character the code page lacks; with Ctrl or Alt it is an extended key all the same.
  if ((held & (CTRL_HELD | ALT_HELD)) != 0)
    return item(length, KeyPress{0, scan_code, held}, locks);
  return unmappable(length);
}

template <typename Table>
const KeyPress* find_letter(const Table& table, char letter) {
  for (const auto& entry : table) {
    if (entry.letter == letter) return &entry.key;
  }
  return nullptr;
}

// A complete CSI sequence of `length` bytes with `parameters` and `final_byte`.
InputToken interpret_csi(std::size_t length, const Parameters& parameters, char final_byte) {
  if (!parameters.plain()) return nothing(length);
  if (parameters.marker() == '?') {
    if (final_byte == 'u') return reply(length, KeyboardProtocolReply{parameters.value(0, 0, 0)});
    if (final_byte == 'c') return reply(length, DeviceAttributesReply{});
    return nothing(length);
  }
  if (parameters.marker() != 0) return nothing(length);
  if (final_byte == 'u') return protocol_key(length, parameters);
  if (final_byte == '~') {
    const unsigned number = parameters.value(0, 0, 0);
    for (const NumberedKey& entry : TILDE_KEYS) {
      if (entry.number == number) return modified_key(length, entry.key, parameters);
    }
    return nothing(length);  // bracketed paste marks, keys the PC lacks
  }
  // CSI letter and CSI 1 ; modifiers letter; any other first number is not a key: a cursor
  // position report (CSI row ; column R) or nothing.
  if (parameters.value(0, 0, 1) != 1) {
    if (final_byte == 'R' && parameters.field_count() == 2) {
      return reply(length,
                   CursorPositionReply{parameters.value(0, 0, 0), parameters.value(1, 0, 0)});
    }
    return nothing(length);
  }
  if (const KeyPress* key = find_letter(LETTER_KEYS, final_byte)) {
    return modified_key(length, *key, parameters);
  }
  return nothing(length);
}

// SS3 letter, with an old-style modifier in front of the letter in some terminals (SS3 2 P).
// SS3 keys carry no lock state.
InputToken interpret_ss3(std::size_t length, const Parameters& parameters, char final_byte) {
  if (!parameters.plain() || parameters.marker() != 0) return nothing(length);
  const unsigned value = parameters.value(parameters.field_count() - 1, 0, 1);
  const std::uint8_t held = pc_modifiers(value >= 1 ? value - 1 : 0);
  for (const KeypadLetter& entry : APPLICATION_KEYPAD) {
    if (entry.letter == final_byte) {
      return item(length, with_modifiers(KEYPAD_KEYS[entry.code - FIRST_KEYPAD_CODE], held));
    }
  }
  if (const KeyPress* key = find_letter(LETTER_KEYS, final_byte)) {
    return item(length, with_modifiers(*key, held));
  }
  return nothing(length);
}

// The Esc key alone: the bytes after it are a token of their own.
InputToken escape_key() {
  return item(1, CONTROL_KEYS[ESCAPE_CHARACTER]);
}

using Interpreter = InputToken (*)(std::size_t, const Parameters&, char);

// The sequence after ESC [ or ESC O: parameter and intermediate bytes, then a final byte.
std::optional<InputToken> parse_sequence(std::string_view bytes, bool input_paused,
                                         Interpreter interpret) {
  if (bytes.size() == 2) {
    if (!input_paused) return std::nullopt;
    return escape_key();  // ESC [ or ESC O and nothing more: Esc, then the character
  }
  for (std::size_t index = 2; index < bytes.size(); ++index) {
    if (index >= MAX_SEQUENCE_BYTES) return abandoned_sequence();
    const auto byte = static_cast<unsigned char>(bytes[index]);
    if (byte >= 0x40 && byte <= 0x7E) {
      return interpret(index + 1, Parameters(bytes.substr(2, index - 2)), static_cast<char>(byte));
    }
    if (byte < 0x20 || byte > 0x7E) {
      // Not part of a sequence: ESC [ and ESC O alone were Esc and a character; a sequence
      // broken off is dropped, and the byte starts the next token (an ESC starting a new
      // sequence).
      if (index == 2) return escape_key();
      return nothing(index);
    }
  }
  if (bytes.size() >= MAX_SEQUENCE_BYTES) return abandoned_sequence();
  if (!input_paused) return std::nullopt;
  return abandoned_sequence(bytes.size());
}

// The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
std::optional<InputToken> parse_linux_console_key(std::string_view bytes, bool input_paused) {
  if (bytes.size() < 4) {
    if (!input_paused) return std::nullopt;
    return nothing(bytes.size());
  }
  const char letter = bytes[3];
  if (letter < LINUX_CONSOLE_FIRST_F_KEY || letter > LINUX_CONSOLE_LAST_F_KEY) {
    const auto byte = static_cast<unsigned char>(letter);
    return nothing(byte >= 0x40 && byte <= 0x7E ? 4 : 3);  // a key the PC lacks, or broken off
  }
  return item(4, function_key(letter - LINUX_CONSOLE_FIRST_F_KEY + 1));
}

// A mouse report in the X10 encoding, ESC [ M and three bytes from 20h up (button, column and
// row, each plus 32): no key, swallowed whole. A control byte breaks it off and starts the
// next token.
std::optional<InputToken> parse_x10_mouse(std::string_view bytes, bool input_paused) {
  for (std::size_t index = 3; index < bytes.size() && index < X10_MOUSE_REPORT_BYTES; ++index) {
    if (static_cast<unsigned char>(bytes[index]) < 0x20) return nothing(index);
  }
  if (bytes.size() >= X10_MOUSE_REPORT_BYTES) return nothing(X10_MOUSE_REPORT_BYTES);
  if (!input_paused) return std::nullopt;
  return nothing(bytes.size());
}

// A token starting with ESC. An ESC before a key that is no sequence (a character, Enter, a
// control key) is the Esc key, and the key a token of its own: a terminal sends Alt with such
// a key as ESC and the key, but Alt with it means nothing to the program, while a caller on a
// slow link who types Esc and then a letter sends the same bytes, often in one packet. With
// `alt_prefix`, an ESC before a sequence is Alt with the sequence's key (ESC ESC [ A is Alt+Up
// in terminals that send Alt so, and Alt+Up is no trapped Up); without it (the second ESC of
// ESC ESC) it is the Esc key alone.
std::optional<InputToken> parse_escape(std::string_view bytes, bool input_paused, bool alt_prefix) {
  if (bytes.size() == 1) {
    if (!input_paused) return std::nullopt;
    return escape_key();
  }
  const char next = bytes[1];
  if (next == CSI_INTRODUCER) {
    if (bytes.size() >= 3 && bytes[2] == '[') return parse_linux_console_key(bytes, input_paused);
    if (bytes.size() >= 3 && bytes[2] == X10_MOUSE_FINAL)
      return parse_x10_mouse(bytes, input_paused);
    return parse_sequence(bytes, input_paused, interpret_csi);
  }
  if (next == SS3_INTRODUCER) return parse_sequence(bytes, input_paused, interpret_ss3);
  if (!alt_prefix || next != ESCAPE) return escape_key();

  std::optional<InputToken> inner = parse_escape(bytes.substr(1), input_paused, false);
  if (!inner) return std::nullopt;
  // Two Escs; or an Esc typed just before a terminal's reply, which is not to be taken for
  // part of it.
  if (inner->length == 1 || (inner->item && !std::holds_alternative<InputEvent>(*inner->item))) {
    return escape_key();
  }
  ++inner->length;
  if (inner->item) {
    if (auto* key = std::get_if<KeyPress>(&std::get<InputEvent>(*inner->item))) {
      *key = with_modifiers(*key, ALT_HELD);
    }
  }
  return inner;
}

}  // namespace

std::optional<InputToken> parse_input_token(std::string_view bytes, bool input_paused,
                                            CharacterSet characters) {
  if (bytes[0] == ESCAPE) return parse_escape(bytes, input_paused, true);
  return parse_plain(bytes, input_paused, characters);
}

}  // namespace vornapp
