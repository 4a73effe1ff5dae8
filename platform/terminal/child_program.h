#pragma once

#include <string>
#include <vector>

namespace vornapp {

// How a command's run ended.
enum class ChildRun {
  ended,          // it ran and ended (its exit status is not looked at)
  not_started,    // it could not be started, with errno saying why
  terminal_gone,  // the terminal hung up while it ran; the command's group is gone too
};

// Runs `program` (found on PATH as a shell would) with `arguments` exactly as given, no
// shell in between, and waits for it to end, ignoring SIGINT and SIGQUIT meanwhile as a
// shell does. As a shell runs a job, it runs in a process group of its own made the
// foreground of `tty` (the controlling terminal), and once it ends the program's own group
// takes the foreground back, whatever the command left there. Should the command stop, the
// program stops with it, and continues it when continued itself. A failed exec is reported
// by the child through a close-on-exec pipe.
//
// The wait wakes on `wakeup` (readable when a child ends or stops; -1: none, and the wait
// cannot notice a hangup) and on the terminal's hangup: then the command's group is hung
// up, given a moment to end, and killed if it has not, as nobody could reach it any more.
ChildRun run_child_program(int tty, int wakeup, const std::string& program,
                           const std::vector<std::string>& arguments);

}  // namespace vornapp
