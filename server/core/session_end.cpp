/*
 * Supplies the names and sentences for ended and refused sessions. end_name and end_text index one
 * table by the enumeration's value, and a compile-time check covers its rows. The views returned
 * refer to constant text and stay valid throughout the run.
 */
#include "server/core/session_end.h"

#include <array>

namespace vornapp_server {

namespace {

struct Ending {
  std::string_view name;
  std::string_view text;
};

// In the order of SessionEnd.
constexpr std::array<Ending, static_cast<std::size_t>(SessionEnd::refused) + 1> ENDINGS = {{
    {"received", "Your application was received. Thank you!"},
    {"none", "The program has ended. No application was written."},
    {"timeout", "The session was ended after a long time without a key. No application."},
    {"stopped", "The server was stopped, and the session with it."},
    {"error", "The server could not start a session just now. Please try again later."},
    {"time_limit", "The session was ended at the longest time a session may last. No application."},
    {"refused", "Your application was not accepted: enough came from your address this hour."},
}};

// The table's size follows the last enumerator, so a forgotten row is filled with empty views,
// which this check catches. Rows are matched by position alone.
constexpr bool endings_complete() {
  for (const Ending& ending : ENDINGS) {
    if (ending.name.empty() || ending.text.empty()) return false;
    if (ending.text.size() > LONGEST_END_TEXT) return false;
  }
  return true;
}
static_assert(endings_complete(),
              "every SessionEnd needs its name and its words, in one row, in ENDINGS");

}  // namespace

std::string_view end_name(SessionEnd end) {
  return ENDINGS.at(static_cast<std::size_t>(end)).name;
}

std::string_view refusal_words(Refusal why) {
  if (why == Refusal::address_sessions) return ADDRESS_SESSIONS_TEXT;
  if (why == Refusal::address_applications) return ADDRESS_APPLICATIONS_TEXT;
  // Every other reason ends here, so a new Refusal needs its own test above unless these words fit
  // it.
  return ALL_PLACES_TAKEN_TEXT;
}

std::string_view end_text(SessionEnd end) {
  return ENDINGS.at(static_cast<std::size_t>(end)).text;
}

}  // namespace vornapp_server
