/*
 * Binds the site form's picture, fields, handle slot and file headings into one description for
 * run_form, which never returns here.
 */
#include "forms/site_form.h"

#include "forms/form_fields.h"
#include "forms/form_runner.h"
#include "screen/pictures/pictures.h"

namespace vornapp {

void run_site_form(Console& console, AnswerSlots& answers) {
  const FormDescription site{SITE_SCREEN, SITE_FIELDS, AnswerSlot::site_handle,
                             "3",         "bullshit",  /*ticks_fields=*/true};
  run_form(console, answers, site);
}

}  // namespace vornapp
