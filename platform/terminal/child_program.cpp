#include "platform/terminal/child_program.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/terminal/terminal_signals.h"

namespace vornapp {

namespace {

// In the child, before exec: the dispositions and mask a program expects to start with.
void reset_signals_for_child() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGINT, &standard, nullptr);
  sigaction(SIGQUIT, &standard, nullptr);
  sigaction(SIGPIPE, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void wait_for(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool run_child_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  // Ignored before the fork, so a Ctrl+C right after it cannot reach the program's own
  // handlers; the child sets them back before exec.
  const IgnoreInterrupts ignore_interrupts;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int failure = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = failure;
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    reset_signals_for_child();
    // Should this program end while the command runs (a signal from outside), the command
    // is hung up as at the terminal's hangup, rather than left on the terminal taking the
    // keys meant for the shell.
    (void)::prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (::getppid() != parent) ::_exit(127);  // it ended before that took hold
    ::execvp(argv[0], argv.data());
    const int failure = errno;
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }

  ::close(report[1]);
  int failure = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  wait_for(child);
  if (got == 0) return true;  // the pipe closed by a successful exec
  errno = got == static_cast<ssize_t>(sizeof failure) ? failure : ENOEXEC;
  return false;
}

}  // namespace vornapp
