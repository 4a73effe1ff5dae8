#include "forms/application_file.h"

#include <fcntl.h>

#include <optional>

#include "forms/application_file_name.h"
#include "platform/files/file_replacement.h"

namespace vornapp {

namespace {

constexpr std::string_view LINE_END = "\r\n";

std::string file_content(std::string_view form_number, std::string_view title,
                         std::span<const std::string> answers) {
  // The exact final size, so the string grows without reallocating: form "1" with a 22-character
  // title takes 1 + 22 + 4 = 27 bytes, and 23 empty answers add 46.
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

}  // namespace

std::optional<FatalError> write_application_file_in(int directory, std::string_view form_number,
                                                    std::string_view title, std::string_view handle,
                                                    std::span<const std::string> answers) {
  // The name is settled first, so a refused handle touches no file.
  const std::optional<std::string> name = application_file_name(handle);
  if (!name) return FatalError::bad_file_name;
  return fatal_error_of(
      create_or_replace_file(directory, *name, file_content(form_number, title, answers)));
}

void write_application_file(Console& console, std::string_view form_number, std::string_view title,
                            std::string_view handle, std::span<const std::string> answers) {
  if (const std::optional<FatalError> failure =
          write_application_file_in(AT_FDCWD, form_number, title, handle, answers)) {
    console.fatal_error(*failure);
  }
}

}  // namespace vornapp
