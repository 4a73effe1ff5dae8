#pragma once

#include <string>
#include <vector>

namespace vornapp {

// Runs `program` (found on PATH as a shell would) with `arguments` exactly as given, no
// shell in between, and waits for it to end, ignoring SIGINT and SIGQUIT meanwhile as a
// shell does. False if it could not be started, with errno saying why (the child reports a
// failed exec through a close-on-exec pipe); its exit status is not looked at.
bool run_child_program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vornapp
