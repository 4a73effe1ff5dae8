#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fatal_errors.h"
#include "screen/console.h"

namespace vornapp {

// Writes the application file named after the handle (see application_file_name) in
// `directory` (a directory descriptor, or AT_FDCWD for the current directory): the form
// number, the title and each answer byte for byte, every line ended by CR LF. The file
// appears whole or not at all (see create_or_replace_file): a failure leaves an earlier file
// of that name as it was and no other file. None when it is written, else the failure that
// the fatal report names.
std::optional<FatalError> write_application_file_in(int directory, std::string_view form_number,
                                                    std::string_view title, std::string_view handle,
                                                    std::span<const std::string> answers);

// The same in the current directory; any failure ends the run with the fatal report. Calls
// nothing else on the console, so no key trap can break in while the file is written.
void write_application_file(Console& console, std::string_view form_number, std::string_view title,
                            std::string_view handle, std::span<const std::string> answers);

}  // namespace vornapp
