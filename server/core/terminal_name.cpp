/*
 * Accepts a terminal name only when its length, its first character and then each of its
 * characters pass, and returns an owned copy.
 */
#include "server/core/terminal_name.h"

namespace vornapp_server {

namespace {

bool letter_or_digit(char character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
         (character >= '0' && character <= '9');
}

bool plain(char character) {
  return letter_or_digit(character) || character == '.' || character == '+' || character == '-' ||
         character == '_';
}

}  // namespace

std::optional<std::string> plain_terminal_name(std::string_view name) {
  // The empty test stands first because front() on an empty view is undefined.
  if (name.empty() || name.size() > LONGEST_TERMINAL_NAME || !letter_or_digit(name.front())) {
    return std::nullopt;
  }
  for (const char character : name) {
    if (!plain(character)) return std::nullopt;
  }
  return std::string(name);
}

}  // namespace vornapp_server
