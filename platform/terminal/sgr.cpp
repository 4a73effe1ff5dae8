/*
 * Compares the known pen with the wanted style and writes the difference as the parameters of a
 * single sequence, starting over from the default style when something has to be switched off.
 */
#include "platform/terminal/sgr.h"

#include <array>

namespace vornapp {

namespace {

constexpr bool drops(bool had, bool wants) {
  return had && !wants;
}

// Nothing below sends a parameter that ends one attribute or restores one default colour, so
// either change needs the full reset.
bool needs_reset(const TextStyle& pen, const TextStyle& wanted) {
  return drops(pen.bold, wanted.bold) || drops(pen.underline, wanted.underline) ||
         drops(pen.reverse, wanted.reverse) || drops(pen.blink, wanted.blink) ||
         (pen.foreground != TextStyle::DEFAULT_COLOUR &&
          wanted.foreground == TextStyle::DEFAULT_COLOUR) ||
         (pen.background != TextStyle::DEFAULT_COLOUR &&
          wanted.background == TextStyle::DEFAULT_COLOUR);
}

void append_parameter(std::string& out, int parameter, bool& first) {
  if (!first) out += ';';
  first = false;
  out += std::to_string(parameter);
}

}  // namespace

void append_sgr(std::string& out, const std::optional<TextStyle>& pen, const TextStyle& wanted) {
  // An empty `pen` equals no style, so an unknown pen always gets a sequence.
  if (pen == wanted) return;
  const bool reset = !pen || needs_reset(*pen, wanted);
  // After a reset, wanted properties the pen already had must be sent again: from bold with
  // foreground 31 to plain 31 gives "0;31".
  const TextStyle from = reset ? TextStyle{} : *pen;

  out += "\x1b[";
  bool first = true;
  if (reset) append_parameter(out, 0, first);
  struct Property {
    bool TextStyle::*member;
    int parameter;
  };
  static constexpr std::array<Property, 4> PROPERTIES = {{{&TextStyle::bold, 1},
                                                          {&TextStyle::underline, 4},
                                                          {&TextStyle::blink, 5},
                                                          {&TextStyle::reverse, 7}}};
  for (const Property& property : PROPERTIES) {
    if (wanted.*property.member && !(from.*property.member)) {
      append_parameter(out, property.parameter, first);
    }
  }
  // Colours are written as they stand, so the fields must already hold SGR parameters.
  if (wanted.foreground != from.foreground) append_parameter(out, wanted.foreground, first);
  if (wanted.background != from.background) append_parameter(out, wanted.background, first);
  out += 'm';
}

}  // namespace vornapp
