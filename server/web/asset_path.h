#pragma once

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

// The content type for a file name, by its extension; none for extensions not served.
std::optional<std::string_view> content_type_for(std::string_view name);

}  // namespace vornapp_server
