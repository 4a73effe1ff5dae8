/*
 * Makes instance tags in two ways that share one character test: strictly, turning unfit text
 * down, or by repair, which always yields a tag and also serves the host name.
 */
#include "server/core/instance_tag.h"

#include <limits.h>
#include <unistd.h>

namespace vornapp_server {

bool plain_name_character(char character) {
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
         (character >= '0' && character <= '9') || character == '-' || character == '_';
}

std::optional<std::string> instance_tag(std::string_view text) {
  if (text.empty() || text.size() > INSTANCE_TAG_MOST) return std::nullopt;
  for (const char character : text) {
    if (!plain_name_character(character)) return std::nullopt;
  }
  // Copied, so the tag outlives the text the view points into.
  return std::string(text);
}

std::string sanitized_instance_tag(std::string_view text) {
  std::string tag;
  for (const char character : text.substr(0, INSTANCE_TAG_MOST)) {
    tag += plain_name_character(character) ? character : '_';
  }
  return tag.empty() ? "vornapp" : tag;
}

std::string host_instance_tag() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte is held back so that the zeroed buffer stays terminated even if the name is cut; a
  // failed call falls through to the fixed tag.
  if (::gethostname(name, sizeof name - 1) != 0) return sanitized_instance_tag({});
  return sanitized_instance_tag(name);
}

}  // namespace vornapp_server
