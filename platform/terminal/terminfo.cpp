#include "platform/terminal/terminfo.h"

#include <term.h>

namespace vornapp {

std::optional<TerminfoEntry> look_up_terminfo(const std::string& term) {
  if (term.empty()) return std::nullopt;
  // With an error out-parameter, setupterm reports a missing entry there instead of printing
  // and exiting. The descriptor is only used for the size, which nothing here reads.
  int error = 0;
  if (setupterm(term.c_str(), -1, &error) != 0 || error != 1) return std::nullopt;
  TerminfoEntry entry;
  entry.colours = tigetnum(const_cast<char*>("colors"));
  const char* cup = tigetstr(const_cast<char*>("cup"));
  // (char*)-1 is how tigetstr says the name is not a string capability.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  entry.addresses_cursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  cur_term = nullptr;
  return entry;
}

}  // namespace vornapp
