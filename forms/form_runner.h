#pragma once

#include <span>
#include <string_view>

#include "forms/answer_slot.h"
#include "forms/field_spec.h"
#include "screen/console.h"
#include "screen/screen_image.h"

namespace vornapp {

// What tells one application form from the other.
struct FormDescription {
  const ScreenImage& picture;
  std::span<const FieldSpec> fields;
  AnswerSlot handle;
  std::string_view form_number;
  std::string_view title;
  bool ticks_fields;  // prints TICK_MARK in the field's tick box after each answer
};

// Character 251 (the square-root sign), printed in light magenta into a tick box.
inline constexpr char TICK_MARK = '\xFB';
inline constexpr int TICK_COLOUR = 13;

// Shows the form's picture, sweeps and reads every field in order, then writes the
// application file unless the handle answer is empty, and ends the program.
[[noreturn]] void run_form(Console& console, AnswerSlots& answers, const FormDescription& form);

}  // namespace vornapp
