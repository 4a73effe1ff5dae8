#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vornapp {

// How many characters of the handle name the application file.
inline constexpr std::size_t FILE_NAME_CHARACTERS = 8;

// The application file's name for `handle`: its first eight characters, letters a to z in
// capitals, then ".APP"; characters 128-255 (code page 437) as their UTF-8 form, all others
// unchanged. None when those characters are none at all or one of them cannot stand in a
// file name (a control character, the quotation mark, or * + , . / : ; < = > ? [ \ ] |), so
// that a handle never selects a directory, a drive or a device.
std::optional<std::string> application_file_name(std::string_view handle);

}  // namespace vornapp
