#pragma once

#include "forms/answer_slot.h"
#include "screen/console.h"

namespace vornapp {

// The site application (distro and support sites alike): 28 fields on SITE_SCREEN, each
// ticked once answered, file form "3". Ends the program.
[[noreturn]] void run_site_form(Console& console, AnswerSlots& answers);

}  // namespace vornapp
