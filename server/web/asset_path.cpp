/*
 * Turns request targets into relative paths and classifies file names by their text alone.
 * asset_relative_path splits the target at its slashes before decode_segment decodes each piece,
 * so a decoded byte is never taken for a separator, and one refused segment refuses the whole
 * target. is_content_named and content_type_for touch no file and keep no state.
 */
#include "server/web/asset_path.h"

#include <array>
#include <utility>

namespace vornapp_server {

namespace {

std::optional<int> hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return std::nullopt;
}

// One segment between slashes, decoded; none if it may not be served.
std::optional<std::string> decode_segment(std::string_view raw) {
  std::string name;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    char character = raw[at];
    if (character == '%') {
      // Both digits must lie within this segment: "%4" is refused because 0 + 2 >= 2, while "%41"
      // passes and becomes 'A'.
      if (at + 2 >= raw.size()) return std::nullopt;
      const std::optional<int> high = hex_value(raw[at + 1]);
      const std::optional<int> low = hex_value(raw[at + 2]);
      if (!high || !low) return std::nullopt;
      character = static_cast<char>(*high * 16 + *low);
      at += 2;
    }
    const auto byte = static_cast<unsigned char>(character);
    // The test sees the decoded byte, so "%2F" and "%00" fail here. Decoding happens once: "%252F"
    // becomes the literal name "%2F".
    if (byte < 0x20 || byte == 0x7F || character == '/' || character == '\\') return std::nullopt;
    name += character;
  }
  if (name.empty() || name.front() == '.') return std::nullopt;
  return name;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> CONTENT_TYPES = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".ttf", "font/ttf"},
    {".woff2", "font/woff2"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
}};

}  // namespace

std::optional<std::string> asset_relative_path(std::string_view target) {
  if (const std::size_t query = target.find('?'); query != std::string_view::npos) {
    target = target.substr(0, query);
  }
  if (!target.starts_with('/')) return std::nullopt;
  if (target == "/") return "index.html";
  target.remove_prefix(1);
  std::string path;
  while (true) {
    const std::size_t slash = target.find('/');
    // When no slash is left, substr takes the whole rest. A trailing slash, as in "/a/", leaves an
    // empty last segment, which decode_segment refuses.
    const std::optional<std::string> name = decode_segment(target.substr(0, slash));
    if (!name) return std::nullopt;
    if (!path.empty()) path += '/';
    path += *name;
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return path;
}

bool is_content_named(std::string_view path) {
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  const std::size_t extension = path.rfind('.');
  // The 2 leaves room for one name character and the dot before the hash, which also keeps hash -
  // 1 in range. In "a.0123abcd.js" extension is 10, the smallest accepted, and hash is 2.
  if (extension == std::string_view::npos || extension < CONTENT_HASH_LENGTH + 2 ||
      extension + 1 == path.size()) {
    return false;
  }
  const std::size_t hash = extension - CONTENT_HASH_LENGTH;
  if (path[hash - 1] != '.') return false;
  for (std::size_t at = hash; at < extension; ++at) {
    const char digit = path[at];
    if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) return false;
  }
  return true;
}

std::optional<std::string_view> content_type_for(std::string_view name) {
  for (const auto& [extension, type] : CONTENT_TYPES) {
    // The comparison is case-sensitive, so "logo.PNG" gets no type.
    if (name.ends_with(extension)) return type;
  }
  return std::nullopt;
}

}  // namespace vornapp_server
