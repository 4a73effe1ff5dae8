/*
 * Opens the terminal platform, puts a console on it and runs the program there; a failed open that
 * gives a message prints it and ends with status 1.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/program_flow.h"
#include "interpreter/default_interpreter.h"
#include "platform/terminal/standard_descriptors.h"
#include "platform/terminal/terminal_platform.h"
#include "screen/console.h"

int main() {
  vornapp::occupy_standard_descriptors();
  std::string error;
  const std::unique_ptr<vornapp::TerminalPlatform> platform =
      vornapp::TerminalPlatform::open(error);
  if (!platform) {
    if (error.empty()) return 0;  // left at the small window's notice
    std::fprintf(stderr, "vornapp: %s\n", error.c_str());
    return 1;
  }
  vornapp::Console console(*platform);
  // The PC's command interpreter, for when COMSPEC names none.
  console.set_default_interpreter([](vornapp::Console& on, std::string_view command_line) {
    vornapp::run_default_interpreter(on, command_line);
  });
  vornapp::run_program(console);
  // Status 0 also follows the out-of-memory report, because run_program catches that failure
  // itself and returns normally.
  return 0;
}
