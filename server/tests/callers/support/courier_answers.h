#pragma once

#include <string>
#include <vector>

#include "forms/form_fields.h"
#include "screen/pictures/pictures.h"
#include "tests/e2e/support/form_screen.h"
#include "tests/e2e/support/screen_match.h"

namespace vornapp_server::callers {

// One answer a field of the courier form, in code page 437 bytes: plain ones, and beyond
// ASCII 0x82 e acute, 0x9C pound and 0xFF (the non-breaking space, which is telnet's IAC).
inline const std::vector<std::string> COURIER_ANSWERS = {"Rat",
                                                         "19",
                                                         "M",
                                                         "555-014-2281",
                                                         "Ren\x82 Lagrange",
                                                         "7",
                                                         "The Flying Dutchman 2o1/555",
                                                         "Nightshade Inn #2",
                                                         "Lost Carrier Lounge",
                                                         "Sysop Kestrel",
                                                         "",
                                                         "Mr. Freon",
                                                         "12",
                                                         "300",
                                                         "YES",
                                                         "Calls any hour at 9600 baud!",
                                                         "Second line",
                                                         "",
                                                         "Quote: \"never | always\"",
                                                         "50% off",
                                                         "a+b=c\xFFx",
                                                         "caf\x82 \x9C\x31\x32",
                                                         "Last line, bye!"};

// The file the program writes for `answers` to the courier form.
using vornapp::e2e::courier_file;

// Types the courier form's answers, each once its field waits with the screen as the
// program means it (the cells compared), on any caller that can wait, send and show its
// screen; `text` gives the bytes that type an answer, `enter` Enter. The form's first
// field must be showing. Empty once the last Enter is sent, else what went wrong.
template <typename Caller, typename Text>
std::string type_courier_form(Caller& caller, const std::vector<std::string>& answers,
                              const Text& text, const std::string& enter) {
  vornapp::e2e::FormScreen form(vornapp::COURIER_SCREEN, /*ticks=*/false);
  for (std::size_t at = 0; at < vornapp::COURIER_FIELDS.size(); ++at) {
    const vornapp::FieldSpec& field = vornapp::COURIER_FIELDS[at];
    std::string difference;
    const bool ready = caller.wait_until([&] {
      const vornapp::e2e::TerminalCursor cursor = caller.screen().cursor();
      difference = vornapp::e2e::first_difference(caller.screen(), form.expected());
      return cursor.visible && cursor.row == field.row && cursor.column == field.column &&
             difference.empty();
    });
    if (!ready) return "field " + std::to_string(at + 1) + ": " + difference;
    if (!caller.send(text(answers[at]) + enter))
      return "field " + std::to_string(at + 1) + ": gone";
    form.answer(field, answers[at]);
  }
  return "";
}

}  // namespace vornapp_server::callers
