#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/support/control_sequence_log.h"
#include "tests/e2e/support/terminal_emulator.h"

namespace vornapp::e2e {

using Milliseconds = std::chrono::milliseconds;

// Long enough for a loaded two-core machine running the program under the sanitizers.
inline constexpr Milliseconds DEFAULT_TIMEOUT{20'000};

// How a process ended (its wait status).
struct ExitStatus {
  int wait_status = 0;
  bool exited() const;
  int code() const;
  bool killed_by(int signal) const;
  std::string describe() const;
};

struct SessionOptions {
  // The program and its arguments; argv[0] is the path of the program.
  std::vector<std::string> argv;
  int rows = 25;
  int columns = 80;
  // Added to (or replacing in) this process's environment, then removed from it.
  std::vector<std::pair<std::string, std::string>> set_environment = {{"TERM", "xterm-256color"}};
  std::vector<std::string> unset_environment = {"NO_COLOR", "COMSPEC"};
  // Empty: this process's working directory.
  std::string working_directory;
  // Standard output to this file instead of the terminal.
  std::string stdout_file;
  // Standard input from /dev/null instead of the terminal.
  bool stdin_from_null = false;
  // The emulator answers the keyboard protocol query "CSI ? u" with "CSI ? 0 u", as a
  // terminal that knows the protocol does (the emulator itself does not know it).
  bool answer_keyboard_protocol_query = false;
  // The emulator's own answers to the program's queries (device attributes, cursor position
  // reports) go back to the program, as a terminal's do; false: a terminal that answers
  // nothing, as some terminals and links do.
  bool answers_queries = true;
  // Typed at the terminal before the program starts, as a caller types while the connection
  // opens: the terminal takes them in its normal mode (echoed, Enter as a line end).
  std::string typed_before_start;
  // The program runs as a shell runs a job: in a process group of its own, made the
  // terminal's foreground, under the session's leader, so that it can be stopped. When it
  // stops, the leader takes the terminal back and writes JOB_STOPPED_NOTICE; the next input
  // typed then brings it back to the foreground and continues it, as fg does.
  bool as_job = false;
  // The pseudo-terminal says 0 x 0, as a door's often does; the emulator is rows x columns.
  bool size_unset = false;
};

inline constexpr std::string_view JOB_STOPPED_NOTICE = "[job stopped]";

// A program running in a pseudo-terminal whose output feeds a terminal emulator. The
// emulator answers the program's queries through the terminal, as a real one would. All
// waiting is done in poll(): nothing sleeps for a fixed time.
class PtySession {
 public:
  // Starts the program; throws std::runtime_error when the terminal or the program
  // cannot be started.
  explicit PtySession(SessionOptions options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return pid_; }
  // The process group the terminal takes input from (a job's group, while it runs).
  pid_t foreground_process_group() const;
  // Just before the program was started.
  std::chrono::steady_clock::time_point started_at() const { return started_at_; }

  // Reads the terminal until `condition` holds or `timeout` has passed; true if it holds.
  // It also stops once the program has ended and its output is all read.
  bool wait_until(const std::function<bool()>& condition, Milliseconds timeout = DEFAULT_TIMEOUT);
  // Types `bytes` at the terminal (reading its output meanwhile); false if the program did
  // not take them all within `timeout`.
  bool send(std::string_view bytes, Milliseconds timeout = DEFAULT_TIMEOUT);
  // Changes the terminal's size as a window would: the program gets SIGWINCH.
  void resize(int rows, int columns);
  void send_signal(int signal);
  // Closes the terminal's other side, as a line or a connection that drops does: the
  // program's terminal is hung up (SIGHUP to it) and nothing more is read from it.
  void hang_up();
  // Waits for the program to end and its output to be read; none on timeout.
  std::optional<ExitStatus> wait_exit(Milliseconds timeout = DEFAULT_TIMEOUT);
  bool has_exited() const { return exit_status_.has_value(); }

  // What the emulated terminal shows.
  const TerminalEmulator& screen() const { return emulator_; }

  // --- What the program sent ---
  const std::string& output() const { return output_; }
  std::size_t output_size() const { return output_.size(); }
  const ControlSequenceLog& sequences() const { return sequences_; }
  // The terminal's settings when it was made, and now (they outlive the program).
  const termios& initial_settings() const { return initial_settings_; }
  std::optional<termios> current_settings() const;

 private:
  // Waits until `deadline` for output, room for input or the program's end, and handles
  // what came. False if the deadline passed, or nothing more can ever happen.
  bool pump(std::chrono::steady_clock::time_point deadline);
  void read_output();
  void take_output(std::string_view bytes);
  void write_input();
  void reap();

  SessionOptions options_;
  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_at_;
  bool output_closed_ = false;
  std::optional<ExitStatus> exit_status_;
  std::string output_;
  std::string pending_input_;
  termios initial_settings_{};
  ControlSequenceLog sequences_;
  TerminalEmulator emulator_;
};

}  // namespace vornapp::e2e
