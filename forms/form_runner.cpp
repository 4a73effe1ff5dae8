/*
 * Takes one form from picture to application file. Each field is swept, read into its slot in the
 * shared answers and, where the form asks for it, ticked before the next begins; the answers are
 * then gathered for the writer.
 */
#include "forms/form_runner.h"

#include <string>
#include <vector>

#include "forms/application_file.h"
#include "forms/sweep_field.h"
#include "screen/show_screen.h"

namespace vornapp {

void run_form(Console& console, AnswerSlots& answers, const FormDescription& form) {
  show_screen(console, form.picture.first_cell(), 0);
  for (const FieldSpec& field : form.fields) {
    sweep_field(console, field.row, field.column, field.sweep_count, SWEEP_DELAY);
    // The sweep moves the cursor, so it goes back to the field's first cell before reading.
    console.set_cursor(field.row, field.column);
    // No colour is set: the answer shows in the colour the sweep left, the box's own.
    console.read_line_into(answers[field.answer_slot]);
    if (form.ticks_fields) {
      console.set_cursor(field.row, field.mark_column);
      console.set_colour(TICK_COLOUR);
      console.print_line(std::string(1, TICK_MARK));
    }
  }
  // Tested only after the last field, so an empty handle skips the file but none of the questions.
  if (answers[form.handle].empty()) console.end_program();
  std::vector<std::string> in_field_order;
  in_field_order.reserve(form.fields.size());
  // Follows the order of form.fields, not that of the slots.
  for (const FieldSpec& field : form.fields) in_field_order.push_back(answers[field.answer_slot]);
  write_application_file(console, form.form_number, form.title, answers[form.handle],
                         in_field_order);
  console.end_program();
}

}  // namespace vornapp
