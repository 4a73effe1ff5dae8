#pragma once

#include "forms/answer_slot.h"
#include "screen/console.h"

namespace vornapp {

// The courier application: 23 fields on COURIER_SCREEN, file form "1". Ends the program.
[[noreturn]] void run_courier_form(Console& console, AnswerSlots& answers);

}  // namespace vornapp
