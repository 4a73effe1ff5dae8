#include "platform/terminal/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/tty_io.h"
#include "posix/exec_report.h"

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

// Continues the stopped command once the program has been stopped with it, as the job the
// user's shell knows, and continued (at once where stopping is not allowed).
void stop_with(int tty, pid_t child) {
  make_foreground(tty, ::getpgrp());
  ::raise(SIGTSTP);
  make_foreground(tty, child);
  ::kill(-child, SIGCONT);
}

// Whether the child has ended, by now or (`block`) once it does; a stop is acted on.
bool has_ended(int tty, pid_t child, bool block) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(child, &status, WUNTRACED | (block ? 0 : WNOHANG));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return true;  // no such child any more
    if (got == 0) return false;
    if (!WIFSTOPPED(status)) return true;
    stop_with(tty, child);
  }
}

// How long a command hung up with its terminal has to end before it is killed.
constexpr std::chrono::milliseconds HANGUP_GRACE{1'000};

// After the terminal's hangup: the command's group hung up (and continued, so that a
// stopped one sees it), then killed should it still run after HANGUP_GRACE.
void hang_up(int wakeup, pid_t child) {
  ::kill(-child, SIGHUP);
  ::kill(-child, SIGCONT);
  const auto deadline = std::chrono::steady_clock::now() + HANGUP_GRACE;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(child, &status, WNOHANG);
    if (got == child || (got < 0 && errno != EINTR)) return;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd woken{wakeup, POLLIN, 0};
    if (::poll(&woken, 1, static_cast<int>(left.count())) > 0) drain(wakeup);
  }
  ::kill(-child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the command to end; false if the terminal hung up first.
bool wait_for(int tty, int wakeup, pid_t child) {
  if (wakeup < 0) return has_ended(tty, child, /*block=*/true);
  while (!has_ended(tty, child, /*block=*/false)) {
    // The terminal is watched for its hangup only: what it has to read is the command's.
    pollfd watched[2] = {{tty, 0, 0}, {wakeup, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      hang_up(wakeup, child);
      return false;
    }
    if ((watched[1].revents & POLLIN) != 0) drain(wakeup);
  }
  return true;
}

}  // namespace

ChildRun run_child_program(int tty, int wakeup, const std::string& program,
                           const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  vornapp_posix::ExecReport report;
  if (!report.valid()) return ChildRun::not_started;

  // Ignored before the fork, so a Ctrl+C right after it cannot reach the program's own
  // handlers; the child sets them back before exec.
  const IgnoreInterrupts ignore_interrupts;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return ChildRun::not_started;
  if (child == 0) {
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
    report.tell(errno);
    ::_exit(127);
  }

  (void)::setpgid(child, child);
  make_foreground(tty, child);
  set_running_command(tty, child);
  const int failure = report.outcome();
  const bool ended = wait_for(tty, wakeup, child);
  // Whatever group the command left in the foreground (a pipeline of its own, still
  // running), the terminal is the program's again before it draws.
  if (ended) make_foreground(tty, ::getpgrp());
  clear_running_command();
  if (!ended) return ChildRun::terminal_gone;
  if (failure == 0) return ChildRun::ended;
  errno = failure;
  return ChildRun::not_started;
}

}  // namespace vornapp
