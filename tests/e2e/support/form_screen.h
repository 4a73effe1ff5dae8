#pragma once

#include <string_view>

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

}  // namespace vornapp::e2e
