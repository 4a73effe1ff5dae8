#pragma once

#include <cstdint>
#include <variant>

namespace vornapp {

// Bits of the BIOS keyboard status byte (0040:0017) and of a key trap's flag byte.
inline constexpr std::uint8_t RIGHT_SHIFT_HELD = 0x01;
inline constexpr std::uint8_t LEFT_SHIFT_HELD = 0x02;
inline constexpr std::uint8_t SHIFT_HELD = RIGHT_SHIFT_HELD | LEFT_SHIFT_HELD;
inline constexpr std::uint8_t CTRL_HELD = 0x04;
inline constexpr std::uint8_t ALT_HELD = 0x08;
inline constexpr std::uint8_t SCROLL_LOCK_ON = 0x10;
inline constexpr std::uint8_t NUM_LOCK_ON = 0x20;
inline constexpr std::uint8_t CAPS_LOCK_ON = 0x40;
inline constexpr std::uint8_t INSERT_ON = 0x80;
// In a trap's flag byte: the key came with the extended prefix (the separate cursor block).
inline constexpr std::uint8_t EXTENDED_KEY = 0x80;

// PC scan codes (set 1 make codes) that the program and its traps care about.
namespace scan {
inline constexpr std::uint8_t ESCAPE = 0x01;
inline constexpr std::uint8_t BACKSPACE = 0x0E;
inline constexpr std::uint8_t TAB = 0x0F;
inline constexpr std::uint8_t ENTER = 0x1C;
inline constexpr std::uint8_t F1 = 0x3B;  // F1-F10 are 3Bh-44h
inline constexpr std::uint8_t F10 = 0x44;
inline constexpr std::uint8_t F11 = 0x57;
inline constexpr std::uint8_t F12 = 0x58;
inline constexpr std::uint8_t HOME = 0x47;  // keypad 7
inline constexpr std::uint8_t UP = 0x48;    // keypad 8
inline constexpr std::uint8_t PAGE_UP = 0x49;
inline constexpr std::uint8_t LEFT = 0x4B;    // keypad 4
inline constexpr std::uint8_t CENTRE = 0x4C;  // keypad 5
inline constexpr std::uint8_t RIGHT = 0x4D;   // keypad 6
inline constexpr std::uint8_t END = 0x4F;
inline constexpr std::uint8_t DOWN = 0x50;  // keypad 2
inline constexpr std::uint8_t PAGE_DOWN = 0x51;
inline constexpr std::uint8_t INSERT = 0x52;
inline constexpr std::uint8_t DELETE = 0x53;
}  // namespace scan

// One key press as the PC keyboard would have delivered it.
struct KeyPress {
  // The character the key types (code page 437); 0 for an extended key (arrows, function
  // keys, ...), which a key read returns as 0 followed by `scan`.
  std::uint8_t character = 0;
  // The physical key's scan code; 0 where the terminal does not say which key it was.
  // Keypad keys carry the keypad's codes (keypad 8 is 48h, with the digit as character
  // when Num Lock is on), top-row digits their own (02h-0Bh) or 0.
  std::uint8_t scan = 0;
  // Shift, Ctrl and Alt held (SHIFT_HELD, CTRL_HELD, ALT_HELD bits).
  std::uint8_t modifiers = 0;
  // Sent with the extended prefix: the separate cursor block (and keypad Enter and /).
  bool cursor_block = false;
  friend constexpr bool operator==(const KeyPress&, const KeyPress&) = default;
};

// The terminal reported the state of the lock keys (the first report is taken as the state
// that start-up switched off; each later change toggles the lock's bit).
struct LockReport {
  bool caps_lock = false;
  bool num_lock = false;
  friend constexpr bool operator==(const LockReport&, const LockReport&) = default;
};

// Ctrl+Break (a terminal that reports Pause/Break with Ctrl).
struct CtrlBreak {
  friend constexpr bool operator==(const CtrlBreak&, const CtrlBreak&) = default;
};

// A character was typed that code page 437 cannot hold: a line read refuses it with a beep.
struct UnmappableCharacter {
  friend constexpr bool operator==(const UnmappableCharacter&,
                                   const UnmappableCharacter&) = default;
};

using InputEvent = std::variant<KeyPress, LockReport, CtrlBreak, UnmappableCharacter>;

}  // namespace vornapp
