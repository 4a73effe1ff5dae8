#pragma once

#include <sys/types.h>
#include <termios.h>

#include <csignal>
#include <string_view>

#include "platform/signal_ignored.h"

namespace vornapp {

// What a signal handler does to give the terminal back when the program cannot: write a
// fixed byte string and put back the settings the terminal had. Setting it blocks the
// handled signals meanwhile, so a handler never sees half of it.
void set_emergency_restore(int tty, const termios& original, std::string_view bytes);
void clear_emergency_restore();

// While a command runs in process group `group` in the foreground of `tty`: a signal that
// ends the program hangs that group up too (and continues it, should it be stopped, so
// that it sees the hangup), and gives the foreground back to the program's own group, so
// that the shell that started the program has its terminal.
void set_running_command(int tty, pid_t group);
void clear_running_command();

// The signals the program handles while it owns the terminal, installed for the lifetime of
// this object (one at a time):
// - INT, TERM, HUP, QUIT (from outside: the terminal sends none in raw mode), PIPE, and the
//   crashes SEGV, BUS, FPE, ILL, ABRT: the emergency removal (emergency_removal.h), the
//   emergency restore, then the default action;
// - TSTP, and TTIN and TTOU (a background job reading or setting the terminal): the
//   emergency restore, then the stop; CONT: noted, so the terminal is set up and repainted
//   again;
// - WINCH: noted, so the next update asks the size and repaints;
// - CHLD: a wake-up only, for the wait on a command that ends or stops.
// The notes wake a wait on wakeup_fd(). A signal that was ignored when the program started
// (as under nohup) stays ignored.
class TerminalSignals {
 public:
  TerminalSignals();
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Readable when a note was taken; -1 if no pipe could be made.
  int wakeup_fd() const;
  // Whether the terminal changed size, or the program was continued after a stop, since
  // the last call.
  bool take_resized();
  bool take_continued();

 public:
  // The signals handled: the ones that end the program, a closed pipe, the three that stop
  // it, continue, resize and a child's end or stop.
  static constexpr int HANDLED_SIGNALS = 21;

 private:
  struct Saved {
    int signal;
    struct sigaction action;
  };
  Saved saved_[HANDLED_SIGNALS]{};
  int saved_count_ = 0;
};

// While a child program runs: SIGINT and SIGQUIT ignored, as a shell does, so that the
// child's Ctrl+C ends the child only.
struct IgnoreInterrupts {
  SignalIgnored interrupt{SIGINT};
  SignalIgnored quit{SIGQUIT};
};

}  // namespace vornapp
