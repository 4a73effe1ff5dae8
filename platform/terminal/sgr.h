#pragma once

#include <optional>
#include <string>

#include "platform/terminal/text_style.h"

namespace vornapp {

// Appends the one SGR sequence that takes the terminal's pen from `pen` (none: not known)
// to `wanted`, naming only what changes; a property that is dropped resets the pen (0)
// first. Appends nothing when the pen already is `wanted`.
void append_sgr(std::string& out, const std::optional<TextStyle>& pen, const TextStyle& wanted);

}  // namespace vornapp
