#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace vornapp {

// Every cell a picture does not set, and every space inside a text, is a space in this colour.
inline constexpr std::uint8_t BLANK_COLOUR = 15;
inline constexpr char BLANK_DIGIT = '-';

// One digit of a colour string: a hexadecimal foreground colour ("0"-"9", "A"-"F"), or "-"
// for a space in the blank colour. Every picture background is black, so the attribute
// byte is the foreground alone.
constexpr std::uint8_t colour_from_digit(char digit) {
  if (digit == BLANK_DIGIT) return BLANK_COLOUR;
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
  throw std::invalid_argument("colour digit is not 0-9, A-F or -");
}

// True when `colours` gives one digit per character of `text`, with "-" at exactly the
// spaces.
constexpr bool colours_fit(std::string_view text, std::string_view colours) {
  if (text.size() != colours.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((text[at] == ' ') != (colours[at] == BLANK_DIGIT)) return false;
  }
  return true;
}

}  // namespace vornapp
