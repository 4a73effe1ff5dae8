#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornapp_server {

// The file a request's target names inside the asset folder, as a relative path of plain
// names joined by '/': the query is dropped, percent escapes decoded, "/" is index.html.
// None for anything that could name a place outside the folder or a hidden file: "." and
// ".." segments (escaped or not), an encoded slash or backslash, a backslash, a NUL or other
// control byte, an empty segment, a name beginning with a dot, a bad escape.
std::optional<std::string> asset_relative_path(std::string_view target);

// The hex digits of the content hash in the names the build gives the page's files' hashed
// copies (HASH_LENGTH in server/page_assets.cmake).
constexpr std::size_t CONTENT_HASH_LENGTH = 8;

// Whether a path's file name is a hashed copy's, "name.<hash>.ext" with the hash in lowercase
// hex: its content never changes under that name, so a browser may keep it unasked.
bool is_content_named(std::string_view path);

// The content type for a file name, by its extension; none for extensions not served.
std::optional<std::string_view> content_type_for(std::string_view name);

}  // namespace vornapp_server
