#pragma once

#include <optional>
#include <string>

namespace vornapp {

// What the terminal database (terminfo) says of a terminal type.
struct TerminfoEntry {
  int colours = -1;               // "colors": -1 where the entry names none
  bool addresses_cursor = false;  // has "cup"
  friend constexpr bool operator==(const TerminfoEntry&, const TerminfoEntry&) = default;
};

// The database's entry for `term`; none where the database does not know the name (or there
// is no database). Nothing is printed and nothing ends the program, whatever the database.
std::optional<TerminfoEntry> look_up_terminfo(const std::string& term);

}  // namespace vornapp
