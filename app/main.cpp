#include <cstdio>
#include <memory>
#include <string>

#include "app/program_flow.h"
#include "screen/console.h"
#include "screen/terminal/terminal_platform.h"

int main() {
  std::string error;
  const std::unique_ptr<vornapp::TerminalPlatform> platform =
      vornapp::TerminalPlatform::open(error);
  if (!platform) {
    std::fprintf(stderr, "vornapp: %s\n", error.c_str());
    return 1;
  }
  vornapp::Console console(*platform);
  vornapp::run_program(console);
  return 0;
}
