#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vornapp {

// Every failure that ends the run with the fatal report, from the console's own checks up
// to the application file's write.
enum class FatalError {
  illegal_function_call,
  out_of_memory,
  bad_file_name,
  path_file_access_error,
  permission_denied,
  too_many_files,
  disk_full,
};

// What the fatal report says of a failure: its message, and the address in the module that
// the report names as where it arose.
struct FatalErrorReport {
  FatalError error;
  std::string_view message;
  std::string_view address;
};

// One entry per failure, in the order of FatalError.
inline constexpr std::array<FatalErrorReport, 7> FATAL_ERRORS = {{
    {FatalError::illegal_function_call, "Illegal function call", "1F3A:0412"},
    {FatalError::out_of_memory, "Out of memory", "1F3A:0207"},
    {FatalError::bad_file_name, "Bad file name", "1F3A:0B9C"},
    {FatalError::path_file_access_error, "Path/File access error", "1F3A:0BC8"},
    {FatalError::permission_denied, "Permission denied", "1F3A:0BC8"},
    {FatalError::too_many_files, "Too many files", "1F3A:0BC8"},
    {FatalError::disk_full, "Disk full", "1F3A:0C31"},
}};

constexpr const FatalErrorReport& report_of(FatalError error) {
  return FATAL_ERRORS[static_cast<std::size_t>(error)];
}

constexpr bool fatal_errors_in_order() {
  for (std::size_t at = 0; at < FATAL_ERRORS.size(); ++at) {
    if (static_cast<std::size_t>(FATAL_ERRORS[at].error) != at) return false;
  }
  return true;
}
static_assert(fatal_errors_in_order(), "FATAL_ERRORS is indexed by FatalError");

constexpr std::string_view message_of(FatalError error) {
  return report_of(error).message;
}

}  // namespace vornapp
