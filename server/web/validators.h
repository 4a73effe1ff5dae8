#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/web/content_coding.h"

namespace vornapp_server {

// The strong entity tag of one representation of a page's file: the size and the time (to
// the nanosecond) of the file it is served from, and its coding. Made from the file's status
// alone, so that a request answered 304 reads no file; each coding has its own file and names
// itself, so the plain and the compressed forms never share a tag; and a file's bytes cannot
// change without its time changing with them. Servers given the same installed files (an
// install keeps the build's times) make the same tags.
std::string entity_tag(std::size_t size, std::int64_t modified_seconds,
                       std::int64_t modified_nanoseconds, ContentCoding coding);

// Whether a GET or HEAD with these conditions is answered 304: If-None-Match (every field of
// that name joined by commas) lists `tag` (compared weakly, as it asks) or is `*`; without
// If-None-Match, If-Modified-Since is a date no earlier than the file's time (whole seconds).
bool not_modified(std::optional<std::string_view> if_none_match,
                  std::optional<std::string_view> if_modified_since, std::string_view tag,
                  std::int64_t modified_seconds);

}  // namespace vornapp_server
