#pragma once

#include <fcntl.h>

#include <span>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace vornapp {

// How writing the application file came out: written, or the failure to report.
enum class ApplicationFileResult {
  written,
  bad_file_name,
  path_file_access_error,
  permission_denied,
  too_many_files,
  disk_full,
};

// The fatal report's message for a failure ("" for written).
std::string_view message_of(ApplicationFileResult result);

// Writes the application file named after the handle (see application_file_name) in
// `directory` (a directory descriptor, or AT_FDCWD for the current directory): the form
// number, the title and each answer byte for byte, every line ended by CR LF. The file
// appears whole or not at all (see create_or_replace_file): a failure leaves an earlier file
// of that name as it was and no other file.
ApplicationFileResult write_application_file_in(int directory, std::string_view form_number,
                                                std::string_view title, std::string_view handle,
                                                std::span<const std::string> answers);

// The same in the current directory; any failure ends the run with the fatal report. Calls
// nothing else on the console, so no key trap can break in while the file is written.
void write_application_file(Console& console, std::string_view form_number, std::string_view title,
                            std::string_view handle, std::span<const std::string> answers);

}  // namespace vornapp
