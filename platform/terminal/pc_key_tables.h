#pragma once

#include <array>
#include <cstdint>

#include "platform/input_event.h"

// The PC keys that terminal input stands for: which key types which character on the US
// layout, and what the terminal's sequences for the other keys mean.
namespace vornapp::pc_keys {

// One character key of the US layout: its scan code and the characters it types plain and
// with Shift.
struct LayoutKey {
  std::uint8_t scan;
  char plain;
  char shifted;
};

inline constexpr std::array<LayoutKey, 48> US_LAYOUT = {{
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
}};

// The scan code of the US key that types each ASCII character (plain or shifted); 0 for none.
inline constexpr std::array<std::uint8_t, 128> ASCII_SCAN_CODES = [] {
  std::array<std::uint8_t, 128> codes{};
  for (const LayoutKey& key : US_LAYOUT) {
    codes[static_cast<unsigned char>(key.plain)] = key.scan;
    codes[static_cast<unsigned char>(key.shifted)] = key.scan;
  }
  return codes;
}();

constexpr std::uint8_t layout_scan_code(char32_t character) {
  return character < ASCII_SCAN_CODES.size() ? ASCII_SCAN_CODES[character] : 0;
}

// What the key that types `character` types with Shift; the character itself for no such key.
constexpr char32_t layout_shifted(char32_t character) {
  for (const LayoutKey& key : US_LAYOUT) {
    if (character == static_cast<char32_t>(key.plain)) {
      return static_cast<char32_t>(static_cast<unsigned char>(key.shifted));
    }
  }
  return character;
}

inline constexpr std::uint8_t ESCAPE_CHARACTER = 27;

// The keys behind the control bytes 0-31 (27, ESC, starts sequences and is not looked up
// here). Enter, Tab and Backspace are keys of their own; the rest are Ctrl with a key.
inline constexpr std::array<KeyPress, 32> CONTROL_KEYS = [] {
  std::array<KeyPress, 32> keys{};
  keys[0] = {0, 0x03, CTRL_HELD};  // Ctrl+2 (Ctrl+@, Ctrl+Space): an extended key
  for (std::uint8_t byte = 1; byte <= 26; ++byte) {
    keys[byte] = {byte, layout_scan_code(static_cast<char32_t>('a' + byte - 1)), CTRL_HELD};
  }
  keys[8] = {8, scan::BACKSPACE};  // what many terminals send for Backspace
  keys[9] = {9, scan::TAB};
  keys[13] = {13, scan::ENTER};
  keys[27] = {ESCAPE_CHARACTER, scan::ESCAPE};
  keys[28] = {28, 0x2B, CTRL_HELD};  // Ctrl+Backslash
  keys[29] = {29, 0x1B, CTRL_HELD};  // Ctrl+]
  keys[30] = {30, 0x07, CTRL_HELD};  // Ctrl+6
  keys[31] = {31, 0x0C, CTRL_HELD};  // Ctrl+-
  return keys;
}();

// DEL, what most terminals send for Backspace.
inline constexpr std::uint8_t DELETE_CHARACTER = 127;
inline constexpr KeyPress BACKSPACE_KEY{8, scan::BACKSPACE};

// The separate cursor block and the function keys, as the sequences name them.
inline constexpr KeyPress UP{0, scan::UP, 0, true};
inline constexpr KeyPress DOWN{0, scan::DOWN, 0, true};
inline constexpr KeyPress RIGHT{0, scan::RIGHT, 0, true};
inline constexpr KeyPress LEFT{0, scan::LEFT, 0, true};
inline constexpr KeyPress HOME{0, scan::HOME, 0, true};
inline constexpr KeyPress END{0, scan::END, 0, true};
inline constexpr KeyPress PAGE_UP{0, scan::PAGE_UP, 0, true};
inline constexpr KeyPress PAGE_DOWN{0, scan::PAGE_DOWN, 0, true};
inline constexpr KeyPress INSERT{0, scan::INSERT, 0, true};
inline constexpr KeyPress DELETE{0, scan::DELETE, 0, true};
inline constexpr KeyPress KEYPAD_CENTRE{0, scan::CENTRE};  // keypad 5 with Num Lock off

constexpr KeyPress function_key(int number) {
  const int scan_code = number <= 10 ? scan::F1 + number - 1 : scan::F11 + number - 11;
  return KeyPress{0, static_cast<std::uint8_t>(scan_code)};
}

// CSI number ~ (and the protocol's keypad Begin, 57427).
struct NumberedKey {
  unsigned number;
  KeyPress key;
};
inline constexpr std::array<NumberedKey, 21> TILDE_KEYS = {{
    {1, HOME},
    {2, INSERT},
    {3, DELETE},
    {4, END},
    {5, PAGE_UP},
    {6, PAGE_DOWN},
    {7, HOME},
    {8, END},
    {11, function_key(1)},
    {12, function_key(2)},
    {13, function_key(3)},
    {14, function_key(4)},
    {15, function_key(5)},
    {17, function_key(6)},
    {18, function_key(7)},
    {19, function_key(8)},
    {20, function_key(9)},
    {21, function_key(10)},
    {23, function_key(11)},
    {24, function_key(12)},
    {57427, KEYPAD_CENTRE},
}};

// CSI letter and SS3 letter (CSI G is the Linux console's keypad 5).
struct LetterKey {
  char letter;
  KeyPress key;
};
inline constexpr std::array<LetterKey, 13> LETTER_KEYS = {{
    {'A', UP},
    {'B', DOWN},
    {'C', RIGHT},
    {'D', LEFT},
    {'H', HOME},
    {'F', END},
    {'E', KEYPAD_CENTRE},
    {'G', KEYPAD_CENTRE},
    {'P', function_key(1)},
    {'Q', function_key(2)},
    {'R', function_key(3)},
    {'S', function_key(4)},
    {'Z', KeyPress{0, scan::TAB, SHIFT_HELD}},  // Shift+Tab, an extended key on the PC
}};

// The Linux console's F1-F5: CSI [ A to CSI [ E.
inline constexpr char LINUX_CONSOLE_FIRST_F_KEY = 'A';
inline constexpr char LINUX_CONSOLE_LAST_F_KEY = 'E';

// The numeric keypad as the keyboard protocol numbers it: KP_0 (57399) to KP_BEGIN (57427).
inline constexpr unsigned FIRST_KEYPAD_CODE = 57399;
inline constexpr std::array<KeyPress, 29> KEYPAD_KEYS = {{
    {'0', scan::INSERT},
    {'1', scan::END},
    {'2', scan::DOWN},
    {'3', scan::PAGE_DOWN},
    {'4', scan::LEFT},
    {'5', scan::CENTRE},
    {'6', scan::RIGHT},
    {'7', scan::HOME},
    {'8', scan::UP},
    {'9', scan::PAGE_UP},
    {'.', scan::DELETE},
    {'/', 0x35, 0, true},  // the keypad's / comes with the extended prefix
    {'*', 0x37},
    {'-', 0x4A},
    {'+', 0x4E},
    {13, scan::ENTER, 0, true},  // keypad Enter, extended like /
    {'=', 0},                    // the PC keypad has no = and no separator key
    {',', 0},
    {0, scan::LEFT},
    {0, scan::RIGHT},
    {0, scan::UP},
    {0, scan::DOWN},
    {0, scan::PAGE_UP},
    {0, scan::PAGE_DOWN},
    {0, scan::HOME},
    {0, scan::END},
    {0, scan::INSERT},
    {0, scan::DELETE},
    {0, scan::CENTRE},
}};
inline constexpr unsigned LAST_KEYPAD_CODE = FIRST_KEYPAD_CODE + KEYPAD_KEYS.size() - 1;

// The application keypad (SS3 letter) as keypad codes.
struct KeypadLetter {
  char letter;
  unsigned code;
};
inline constexpr std::array<KeypadLetter, 18> APPLICATION_KEYPAD = {{
    {'p', 57399},  // 0
    {'q', 57400},
    {'r', 57401},
    {'s', 57402},
    {'t', 57403},
    {'u', 57404},
    {'v', 57405},
    {'w', 57406},
    {'x', 57407},
    {'y', 57408},  // 9
    {'n', 57409},  // .
    {'o', 57410},  // /
    {'j', 57411},  // *
    {'m', 57412},  // -
    {'k', 57413},  // +
    {'M', 57414},  // Enter
    {'X', 57415},  // =
    {'l', 57416},  // ,
}};

// Keyboard protocol codes beside the keypad's: Backspace, and Pause (Ctrl+Pause is Ctrl+Break).
// The rest of the private use area the protocol takes its codes from types nothing here: the
// lock and modifier keys themselves, Print Screen, Menu, F13-F35, the media and volume keys.
inline constexpr unsigned PROTOCOL_BACKSPACE = 127;
inline constexpr unsigned PROTOCOL_PAUSE = 57362;
inline constexpr unsigned PROTOCOL_FIRST_PRIVATE = 57344;
inline constexpr unsigned PROTOCOL_LAST_PRIVATE = 63743;

// Modifier bits of a sequence's modifier parameter (the parameter is 1 + these bits).
inline constexpr unsigned MODIFIER_SHIFT = 1;
inline constexpr unsigned MODIFIER_ALT = 2;
inline constexpr unsigned MODIFIER_CTRL = 4;
inline constexpr unsigned MODIFIER_CAPS_LOCK = 64;
inline constexpr unsigned MODIFIER_NUM_LOCK = 128;
// The largest modifiers value a key report can carry: 1 + all eight bits.
inline constexpr unsigned MODIFIER_VALUE_LIMIT = 256;

// The protocol's event types (a sub-parameter of the modifiers).
inline constexpr unsigned EVENT_RELEASE = 3;

}  // namespace vornapp::pc_keys
