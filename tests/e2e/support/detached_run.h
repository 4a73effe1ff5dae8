#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/pty_session.h"

namespace vornapp::e2e {

struct DetachedResult {
  // None if the program was still running at the timeout (it is then killed).
  std::optional<ExitStatus> status;
  std::string standard_output;
  std::string standard_error;
};

// Runs a program in a session of its own with no controlling terminal: standard input from
// /dev/null, standard output and error into pipes. Waits at most `timeout` for its end.
DetachedResult run_detached(const std::vector<std::string>& argv,
                            Milliseconds timeout = DEFAULT_TIMEOUT);

}  // namespace vornapp::e2e
