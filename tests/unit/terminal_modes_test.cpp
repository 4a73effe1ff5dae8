#include "platform/terminal/terminal_modes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/terminal/terminal_signals.h"
#include "platform/terminal/tty_io.h"
#include "posix/full_write.h"

namespace vornapp {
namespace {

// A pseudo-terminal: the program side (slave) gets the modes, the test reads what was sent
// from the other side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) std::abort();
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    ::tcgetattr(slave_, &original_);
  }
  ~PseudoTerminal() {
    ::close(slave_);
    ::close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int program_side() const { return slave_; }
  const termios& original() const { return original_; }
  termios settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  // Everything sent since the last call.
  std::string sent() {
    std::string bytes;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(master_, buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

bool is_raw(const termios& settings) {
  return (settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
         (settings.c_iflag & (IXON | ICRNL)) == 0 && settings.c_cc[VMIN] == 0 &&
         settings.c_cc[VTIME] == 0;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Insert mode, origin mode, the scroll region and the character set, put right whenever the
// terminal is taken (a program run on it may have left them changed).
constexpr std::string_view STATE_RESET =
    "\x1b[4l\x1b[?6l\x1b[r\x1b(B\x0f\x1b[?1049l"
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?2004l";

TEST(TerminalModes, SetsTheModesAndUndoesThemInReverse) {
  PseudoTerminal terminal;
  ASSERT_FALSE(is_raw(terminal.original()));
  std::string error;
  std::unique_ptr<TerminalModes> modes =
      TerminalModes::enter(terminal.program_side(), /*application_keypad=*/true, error);
  ASSERT_TRUE(modes) << error;
  EXPECT_TRUE(is_raw(terminal.settings()));
  EXPECT_EQ(terminal.sent(), std::string(STATE_RESET) + "\x1b[?7l\x1b[?25l\x1b=");
  modes->push_keyboard_protocol();
  EXPECT_EQ(terminal.sent(), "\x1b[>25u");

  modes->leave_cursor_at(12, 34);
  modes.reset();
  EXPECT_EQ(terminal.sent(), "\x1b[<u\x1b>\x1b[?7h\x1b[0m\x1b[12;34H\x1b[?25h");
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.original()));
}

TEST(TerminalModes, LeavesForAnotherProgramAndTakesTheTerminalAgain) {
  PseudoTerminal terminal;
  std::string error;
  std::unique_ptr<TerminalModes> modes =
      TerminalModes::enter(terminal.program_side(), /*application_keypad=*/false, error);
  ASSERT_TRUE(modes) << error;
  modes->push_keyboard_protocol();
  (void)terminal.sent();

  modes->leave();
  EXPECT_EQ(terminal.sent(), "\x1b[<u\x1b[?7h\x1b[0m\x1b[1;1H\x1b[?25h");
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.original()));
  modes->enter_again();
  EXPECT_EQ(terminal.sent(), std::string(STATE_RESET) + "\x1b[?7l\x1b[?25l\x1b[>25u");
  EXPECT_TRUE(is_raw(terminal.settings()));
  modes.reset();
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.original()));
}

// The bytes a signal handler sends when the program cannot undo its modes itself (after the
// keyboard protocol's pop, when it was pushed).
constexpr std::string_view EMERGENCY_RESTORE = "\x1b[?7h\x1b[0m\x1b[?25h";

// In a child: the modes set as the program sets them (the keyboard protocol pushed too, if
// asked), then `signal`; the child must die of it.
void die_of_signal_with_modes_set(PseudoTerminal& terminal, int signal, bool keyboard_protocol) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    TerminalSignals signals;
    std::string error;
    std::unique_ptr<TerminalModes> modes =
        TerminalModes::enter(terminal.program_side(), false, error);
    if (!modes) ::_exit(2);
    if (keyboard_protocol) modes->push_keyboard_protocol();
    ::raise(signal);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal);
}

TEST(TerminalSignals, EndingSignalGivesTheTerminalBackThenTakesItsDefaultAction) {
  for (int signal : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    PseudoTerminal terminal;
    ASSERT_NO_FATAL_FAILURE(die_of_signal_with_modes_set(terminal, signal, true));
    const std::string sent = terminal.sent();
    EXPECT_NE(
        sent.find(std::string("\x1b[>25u\x1b[?2026l\x1b[<u") + std::string(EMERGENCY_RESTORE)),
        std::string::npos)
        << sent;
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.original()));
  }
}

// Every signal that ends the program by default gives the terminal back first, these too: a
// CPU time limit, an alarm, a user signal, a bad system call.
TEST(TerminalSignals, EveryEndingSignalGivesTheTerminalBack) {
  for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGSYS}) {
    SCOPED_TRACE(strsignal(signal));
    PseudoTerminal terminal;
    ASSERT_NO_FATAL_FAILURE(die_of_signal_with_modes_set(terminal, signal, false));
    EXPECT_NE(terminal.sent().find(EMERGENCY_RESTORE), std::string::npos);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.original()));
  }
}

// The emergency restore ends a synchronized update, so a signal that comes while a frame is
// half sent does not leave the terminal holding back everything shown after it.
TEST(TerminalSignals, EndingSignalInTheMiddleOfAFrameEndsItsSynchronizedUpdate) {
  constexpr std::string_view BEGIN_UPDATE = "\x1b[?2026h";
  PseudoTerminal terminal;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalSignals signals;
    std::string error;
    std::unique_ptr<TerminalModes> modes =
        TerminalModes::enter(terminal.program_side(), false, error);
    if (!modes) ::_exit(2);
    // The start of a frame, as the renderer sends it, and the signal before its end.
    if (!vornapp_posix::write_all(terminal.program_side(), std::string(BEGIN_UPDATE) + "\x1b[1;1H"))
      ::_exit(3);
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  const std::string sent = terminal.sent();
  const std::size_t begun = sent.rfind(BEGIN_UPDATE);
  ASSERT_NE(begun, std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[?2026l", begun), std::string::npos) << sent;
}

// The emergency restore waits only a moment for a terminal that has stopped reading (a frozen
// window, a stalled connection), so a signal still ends the program.
TEST(TerminalSignals, EndingSignalEndsTheProgramWhoseTerminalStoppedReading) {
  PseudoTerminal terminal;  // its other side is never read here
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalSignals signals;
    std::string error;
    std::unique_ptr<TerminalModes> modes =
        TerminalModes::enter(terminal.program_side(), false, error);
    if (!modes) ::_exit(2);
    // Output until the terminal takes no more.
    const int filler = ::open(::ttyname(terminal.program_side()), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (filler < 0) ::_exit(3);
    const std::string block(1024, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::raise(SIGTERM);
    ::_exit(4);
  }
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(handle, 0);
  pollfd ended{handle, POLLIN, 0};
  const bool ended_in_time = ::poll(&ended, 1, 5'000) == 1;
  ::close(handle);
  if (!ended_in_time) ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(ended_in_time) << "still running five seconds after SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
}

TEST(TerminalSignals, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  PseudoTerminal terminal;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own whose parent is in the session: one that may stop.
    ::setpgid(0, 0);
    TerminalSignals signals;
    std::string error;
    std::unique_ptr<TerminalModes> modes =
        TerminalModes::enter(terminal.program_side(), false, error);
    if (!modes) ::_exit(2);
    ::raise(SIGTSTP);  // back here once continued
    pollfd woken{signals.wakeup_fd(), POLLIN, 0};
    if (::poll(&woken, 1, -1) != 1 || !signals.take_continued()) ::_exit(4);
    modes->enter_again();
    termios settings{};
    ::tcgetattr(terminal.program_side(), &settings);
    modes.reset();
    ::_exit(is_raw(settings) ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.original()));
  EXPECT_NE(terminal.sent().find(EMERGENCY_RESTORE), std::string::npos);

  ::kill(child, SIGCONT);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string after = terminal.sent();
  EXPECT_EQ(after.find(std::string(STATE_RESET) + "\x1b[?7l\x1b[?25l"), 0u)
      << after;  // taken again
  EXPECT_TRUE(same_settings(terminal.settings(), terminal.original())) << "and left at the end";
}

}  // namespace
}  // namespace vornapp
