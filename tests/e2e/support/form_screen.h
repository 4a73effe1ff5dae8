#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/field_spec.h"
#include "platform/screen_memory.h"
#include "screen/screen_image.h"

namespace vornapp::e2e {

// What a form shows as its fields are answered: its picture, each answer echoed from its
// box's first cell in the colour the sweep leaves there (that cell's own colour, on black),
// running on to the right and past column 80 onto the next row, and on the site form the
// field's tick after each answer. Answers that would reach row 25 (and scroll) are not
// modelled.
class FormScreen {
 public:
  FormScreen(const ScreenImage& picture, bool ticks);

  // `answer` (code page 437) typed at `field` and ended with Enter.
  void answer(const FieldSpec& field, std::string_view answer);

  const ScreenMemory& expected() const { return screen_; }

 private:
  ScreenMemory screen_;
  bool ticks_;
};

// The file the program writes for a form: its number, its title, then each answer, every
// line ended by CR LF (code page 437 bytes as they were typed).
inline std::string application_file(std::string_view form_number, std::string_view title,
                                    const std::vector<std::string>& answers) {
  std::string bytes = std::string(form_number) + "\r\n" + std::string(title) + "\r\n";
  for (const std::string& answer : answers) bytes += answer + "\r\n";
  return bytes;
}

// The courier form's ("1", "Coder Application Form").
inline std::string courier_file(const std::vector<std::string>& answers) {
  return application_file("1", "Coder Application Form", answers);
}

}  // namespace vornapp::e2e
