#include "platform/terminal/child_program.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/terminal/terminal_signals.h"

namespace vornapp {

namespace {

// Makes `group` the terminal's foreground, with SIGTTOU blocked as shells do, so that a
// caller in the background is let do it rather than stopped.
void make_foreground(int tty, pid_t group) {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &ttou, &before);
  (void)::tcsetpgrp(tty, group);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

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

// Waits for the command to end. When it stops (the suspend key typed to it), the program
// stops too, as the job the user's shell knows, and continues the command's group in the
// foreground once it is continued itself.
void wait_for(int tty, pid_t child) {
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (!WIFSTOPPED(status)) return;
    make_foreground(tty, ::getpgrp());
    ::raise(SIGTSTP);  // back here once continued (or at once if stopping is not allowed)
    make_foreground(tty, child);
    ::kill(-child, SIGCONT);
  }
}

}  // namespace

bool run_child_program(int tty, const std::string& program,
                       const std::vector<std::string>& arguments) {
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
    // Its own group in the foreground, set by both sides so that neither waits for the
    // other: the command has the terminal from its first instruction.
    (void)::setpgid(0, 0);
    make_foreground(tty, ::getpid());
    reset_signals_for_child();
    // Should this program be killed while the command runs, the command is hung up as at
    // the terminal's hangup, rather than left on the terminal taking the keys meant for the
    // shell. (A signal the program can catch hangs up the command's whole group.)
    (void)::prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (::getppid() != parent) ::_exit(127);  // it ended before that took hold
    ::execvp(argv[0], argv.data());
    const int failure = errno;
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }

  (void)::setpgid(child, child);
  make_foreground(tty, child);
  set_running_command(tty, child);
  ::close(report[1]);
  int failure = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  wait_for(tty, child);
  // Whatever group the command left in the foreground (a pipeline of its own, still
  // running), the terminal is the program's again before it draws.
  make_foreground(tty, ::getpgrp());
  clear_running_command();
  if (got == 0) return true;  // the pipe closed by a successful exec
  errno = got == static_cast<ssize_t>(sizeof failure) ? failure : ENOEXEC;
  return false;
}

}  // namespace vornapp
