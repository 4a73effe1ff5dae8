#include "platform/terminal/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/emergency_removal.h"
#include "platform/terminal/tty_io.h"

namespace vornapp {

namespace {

// Signals whose default action ends the process: the terminal is given back first.
constexpr std::array<int, 14> ENDING_SIGNALS = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV,
                                                SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGUSR1,
                                                SIGUSR2, SIGALRM, SIGXCPU, SIGSYS};
// Signals whose default action stops the process: from the keyboard's suspend key, or from
// the terminal when a background job reads it (TTIN) or changes or writes to it (TTOU).
constexpr std::array<int, 3> STOPPING_SIGNALS = {SIGTSTP, SIGTTIN, SIGTTOU};
static_assert(ENDING_SIGNALS.size() + STOPPING_SIGNALS.size() + 4 ==
                  TerminalSignals::HANDLED_SIGNALS,
              "every handled signal has a place to keep its earlier action");
// Signals sent from outside that a parent may have set to be ignored on purpose.
constexpr std::array<int, 8> KEEP_IGNORED = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                             SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

struct EmergencyRestore {
  int tty = -1;
  termios original{};
  std::array<char, 64> bytes{};
  std::size_t length = 0;
};

EmergencyRestore restore_state;
volatile sig_atomic_t restore_set = 0;
// The running command's process group and its terminal; 0 while none runs.
volatile sig_atomic_t command_group = 0;
int command_tty = -1;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
int wakeup_read = -1;
int wakeup_write = -1;

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : ENDING_SIGNALS) sigaddset(&set, signal);
  // Blocked in the handlers, a background job's emergency restore writes and sets the
  // terminal rather than being stopped by it.
  for (int signal : STOPPING_SIGNALS) sigaddset(&set, signal);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

// Runs `change` with the handled signals blocked.
template <typename Change>
void with_signals_blocked(Change change) {
  const sigset_t handled = handled_signals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &handled, &before);
  change();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Gives the terminal back now (async-signal-safe); nothing if no restore is set.
void emergency_restore() {
  if (!restore_set) return;
  const int saved_errno = errno;
  constexpr int PATIENCE_MS = 250;
  (void)write_all_within(restore_state.tty, {restore_state.bytes.data(), restore_state.length},
                         PATIENCE_MS);
  (void)tcsetattr(restore_state.tty, TCSANOW, &restore_state.original);
  errno = saved_errno;
}

void wake() {
  const int saved_errno = errno;
  const char note = 0;
  if (wakeup_write >= 0) (void)::write(wakeup_write, &note, 1);  // full pipe: already awake
  errno = saved_errno;
}

// Hangs up the running command's group, if one runs, and takes the terminal's foreground
// back from it (async-signal-safe; SIGTTOU is blocked in the handlers).
void hang_up_command() {
  const pid_t group = command_group;
  if (group <= 0) return;
  (void)::kill(-group, SIGHUP);
  (void)::kill(-group, SIGCONT);
  (void)::tcsetpgrp(command_tty, ::getpgrp());
}

void on_ending_signal(int signal) {
  emergency_removal();  // a file not yet in its place goes first: it is quick and it matters
  emergency_restore();
  restore_set = 0;
  hang_up_command();
  // SA_RESETHAND has put the default action back; the signal, blocked in here, takes it as
  // soon as the handler returns (a fault re-occurs and takes it in any case).
  raise(signal);
}

void on_stop(int signal) {
  const int saved_errno = errno;
  emergency_restore();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(signal, &stop, &ours);
  sigset_t only_stop;
  sigemptyset(&only_stop);
  sigaddset(&only_stop, signal);
  sigprocmask(SIG_UNBLOCK, &only_stop, nullptr);
  raise(signal);  // stopped here until SIGCONT
  sigaction(signal, &ours, nullptr);
  continued = 1;
  wake();
  errno = saved_errno;
}

void on_continue(int) {
  continued = 1;
  wake();
}

void on_resize(int) {
  resized = 1;
  wake();
}

void on_child(int) {
  wake();
}

bool is_one_of(int signal, const auto& signals) {
  return std::find(signals.begin(), signals.end(), signal) != signals.end();
}

}  // namespace

void set_emergency_restore(int tty, const termios& original, std::string_view bytes) {
  with_signals_blocked([&] {
    restore_state.tty = tty;
    restore_state.original = original;
    restore_state.length = std::min(bytes.size(), restore_state.bytes.size());
    std::memcpy(restore_state.bytes.data(), bytes.data(), restore_state.length);
    restore_set = 1;
  });
}

void clear_emergency_restore() {
  with_signals_blocked([] { restore_set = 0; });
}

void set_running_command(int tty, pid_t group) {
  with_signals_blocked([&] {
    command_tty = tty;
    command_group = group;
  });
}

void clear_running_command() {
  with_signals_blocked([] { command_group = 0; });
}

TerminalSignals::TerminalSignals() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeup_read = pipe_fds[0];
    wakeup_write = pipe_fds[1];
  }
  resized = 0;
  continued = 0;

  auto install = [this](int signal, void (*handler)(int), int flags) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    if (before.sa_handler == SIG_IGN && is_one_of(signal, KEEP_IGNORED)) return;
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = handled_signals();
    action.sa_flags = flags;
    if (sigaction(signal, &action, &before) == 0) saved_[saved_count_++] = {signal, before};
  };
  for (int signal : ENDING_SIGNALS)
    install(signal, on_ending_signal, static_cast<int>(SA_RESETHAND));
  // A closed standard output (a pipe whose reader has gone) fails its writes, which are let
  // go as DOS let them go, rather than ending the program.
  install(SIGPIPE, SIG_IGN, 0);
  for (int signal : STOPPING_SIGNALS) install(signal, on_stop, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
  install(SIGCHLD, on_child, SA_RESTART);
}

TerminalSignals::~TerminalSignals() {
  for (int i = saved_count_ - 1; i >= 0; --i) {
    sigaction(saved_[i].signal, &saved_[i].action, nullptr);
  }
  if (wakeup_read >= 0) ::close(wakeup_read);
  if (wakeup_write >= 0) ::close(wakeup_write);
  wakeup_read = wakeup_write = -1;
}

int TerminalSignals::wakeup_fd() const {
  return wakeup_read;
}

bool TerminalSignals::take_resized() {
  if (!resized) return false;
  resized = 0;
  return true;
}

bool TerminalSignals::take_continued() {
  if (!continued) return false;
  continued = 0;
  return true;
}

}  // namespace vornapp
