#pragma once

#include <span>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace vornapp {

// Writes the application file named after the handle's first eight characters (in capitals,
// with ".APP") in the current directory: the form number, the title and each answer, every
// line ended by CR LF. Any failure ends the run with the fatal report.
void write_application_file(Console& console, std::string_view form_number,
                            std::string_view title, std::string_view handle,
                            std::span<const std::string> answers);

}  // namespace vornapp
