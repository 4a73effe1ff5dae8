#pragma once

#include <string>
#include <vector>

namespace vornapp {

// Runs `program` (found on PATH as a shell would) with `arguments` exactly as given, no
// shell in between, and waits for it to end, ignoring SIGINT and SIGQUIT meanwhile as a
// shell does. As a shell runs a job, it runs in a process group of its own made the
// foreground of `tty` (the controlling terminal), and once it ends the program's own group
// takes the foreground back, whatever the command left there. Should the command stop, the
// program stops with it, and continues it when continued itself. False if it could not be
// started, with errno saying why (the child reports a failed exec through a close-on-exec
// pipe); its exit status is not looked at.
bool run_child_program(int tty, const std::string& program,
                       const std::vector<std::string>& arguments);

}  // namespace vornapp
