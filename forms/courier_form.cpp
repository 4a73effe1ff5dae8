/*
 * Gathers the courier form's picture, fields, handle slot and file texts for run_form, which must
 * not return because run_courier_form is declared noreturn.
 */
#include "forms/courier_form.h"

#include "forms/form_fields.h"
#include "forms/form_runner.h"
#include "screen/pictures/pictures.h"

namespace vornapp {

void run_courier_form(Console& console, AnswerSlots& answers) {
  const FormDescription courier{
      COURIER_SCREEN,           COURIER_FIELDS, AnswerSlot::courier_handle, "1",
      "Coder Application Form",
      /*ticks_fields=*/false};
  run_form(console, answers, courier);
}

}  // namespace vornapp
