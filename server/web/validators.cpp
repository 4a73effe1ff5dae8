/*
 * Makes a file's entity tag and decides whether a request's conditions allow a 304. Both work from
 * the file's size and times, never its content. If-None-Match is searched tag by tag; the date is
 * the fallback.
 */
#include "server/web/validators.h"

#include <array>
#include <cstdio>

#include "server/web/http_date.h"

namespace vornapp_server {

namespace {

// The tag's quoted part, without W/.
std::string_view opaque(std::string_view tag) {
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

// Whether the list of entity tags names `tag`; tags are read whole, quotes and all, since a
// tag may hold a comma.
bool lists(std::string_view list, std::string_view tag) {
  std::size_t at = 0;
  while (at < list.size()) {
    const char next = list[at];
    if (next == ' ' || next == '\t' || next == ',') {
      ++at;
      continue;
    }
    if (next == '*') return true;
    const std::size_t start = at;
    if (list.substr(at, 2) == "W/") at += 2;
    // Tags found before a malformed one have already been compared, so an earlier match still
    // counts.
    if (at >= list.size() || list[at] != '"') return false;  // malformed: no match
    const std::size_t close = list.find('"', at + 1);
    if (close == std::string_view::npos) return false;
    // With `W/"a,b"` the slice runs from the W to the closing quote, and both sides drop W/ before
    // comparing.
    if (opaque(list.substr(start, close + 1 - start)) == opaque(tag)) return true;
    at = close + 1;
  }
  return false;
}

}  // namespace

std::string entity_tag(std::size_t size, std::int64_t modified_seconds,
                       std::int64_t modified_nanoseconds, ContentCoding coding) {
  const std::string_view token = name_of(coding).token;
  std::array<char, 80> tag{};
  // 4096 bytes, second 255, nanosecond 0 and gzip give `"1000-ff.0-gzip"`, quotes included.
  const int length = std::snprintf(tag.data(), tag.size(), "\"%zx-%llx.%llx-%.*s\"", size,
                                   static_cast<unsigned long long>(modified_seconds),
                                   static_cast<unsigned long long>(modified_nanoseconds),
                                   static_cast<int>(token.size()), token.data());
  return {tag.data(), static_cast<std::size_t>(length > 0 ? length : 0)};
}

bool not_modified(std::optional<std::string_view> if_none_match,
                  std::optional<std::string_view> if_modified_since, std::string_view tag,
                  std::int64_t modified_seconds) {
  // Once present, If-None-Match decides alone: a list without the tag means a full answer,
  // whatever the date says.
  if (if_none_match) return lists(*if_none_match, tag);
  if (!if_modified_since) return false;
  const std::optional<std::int64_t> since = parse_http_date(*if_modified_since);
  return since && modified_seconds <= *since;
}

}  // namespace vornapp_server
