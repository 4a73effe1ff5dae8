#include "forms/application_file.h"

#include <optional>

#include "forms/application_file_name.h"
#include "platform/files/file_replacement.h"

namespace vornapp {

namespace {

using Result = ApplicationFileResult;

constexpr std::string_view LINE_END = "\r\n";

std::string file_content(std::string_view form_number, std::string_view title,
                         std::span<const std::string> answers) {
  std::size_t size = form_number.size() + title.size() + 2 * LINE_END.size();
  for (const std::string& answer : answers) size += answer.size() + LINE_END.size();
  std::string content;
  content.reserve(size);
  const auto add_line = [&content](std::string_view line) {
    content += line;
    content += LINE_END;
  };
  add_line(form_number);
  add_line(title);
  for (const std::string& answer : answers) add_line(answer);
  return content;
}

// The failure the fatal report names for each way the file system refused.
Result result_of(FileReplacement replacement) {
  switch (replacement) {
    case FileReplacement::done:
      return Result::written;
    case FileReplacement::access_denied:
      return Result::path_file_access_error;
    case FileReplacement::sharing_violation:
      return Result::permission_denied;
    case FileReplacement::no_handle_left:
    case FileReplacement::no_directory_room:
      return Result::too_many_files;
    case FileReplacement::disk_full:
      return Result::disk_full;
  }
  return Result::path_file_access_error;
}

}  // namespace

std::string_view message_of(ApplicationFileResult result) {
  switch (result) {
    case Result::written:
      return "";
    case Result::bad_file_name:
      return "Bad file name";
    case Result::path_file_access_error:
      return "Path/File access error";
    case Result::permission_denied:
      return "Permission denied";
    case Result::too_many_files:
      return "Too many files";
    case Result::disk_full:
      return "Disk full";
  }
  return "";
}

ApplicationFileResult write_application_file_in(int directory, std::string_view form_number,
                                                std::string_view title, std::string_view handle,
                                                std::span<const std::string> answers) {
  const std::optional<std::string> name = application_file_name(handle);
  if (!name) return Result::bad_file_name;
  return result_of(
      create_or_replace_file(directory, *name, file_content(form_number, title, answers)));
}

void write_application_file(Console& console, std::string_view form_number, std::string_view title,
                            std::string_view handle, std::span<const std::string> answers) {
  const ApplicationFileResult result =
      write_application_file_in(AT_FDCWD, form_number, title, handle, answers);
  if (result != ApplicationFileResult::written) console.fatal_error(message_of(result));
}

}  // namespace vornapp
