#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "posix/unique_fd.h"
#include "server/core/terminal_size.h"

namespace vornapp_server {

// What a session's program starts with besides its directory: the terminal's size, the TERM
// its caller's terminal goes by (a plain name, see terminal_name.h), and for a caller at the
// far end of a link the SSH_CONNECTION that sshd would set, "CLIENT PORT SERVER PORT": the
// program waits longer there for the rest of an escape sequence.
struct ProgramSettings {
  TerminalSize size;
  std::string term = "xterm-256color";
  std::string remote_link;  // empty: SSH_CONNECTION is not set
  // The caller's terminal named none: `term` is the listener's guess, and the program, told
  // so by VORNAPP_TERM_GUESSED, asks the terminal its character set and keeps the guess only
  // where no answer comes.
  bool term_guessed = false;
};

// The program of one session, started on a pseudo-terminal of its own as the leader of a
// new session and process group, in the session's directory, with an environment made
// here rather than inherited: TERM, a UTF-8 locale, HOME and PATH, SSH_CONNECTION for a
// remote caller, VORNAPP_TERM_GUESSED where TERM is a guess, and no COMSPEC, so that only the
// program's built-in TYPE and MORE can run.
class ProgramProcess {
 public:
  // Throws std::system_error when the terminal cannot be made or the program not started.
  ProgramProcess(const std::filesystem::path& program, const std::filesystem::path& directory,
                 const ProgramSettings& settings);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The terminal's master side and a descriptor that becomes readable when the program
  // ends (pidfd); the caller takes them over.
  vornapp_posix::UniqueFd take_terminal() { return std::move(terminal_); }
  vornapp_posix::UniqueFd take_exit_notice() { return std::move(exit_notice_); }

  // Sets the terminal's size; the program gets SIGWINCH.
  void resize(int terminal, TerminalSize size) const;
  // Sends `signal` to every process of the program's group while the program has not been
  // reaped (its process group cannot be reused before that).
  void signal_group(int signal) const;
  // After the exit notice: collects the program's exit status; none if it has not ended.
  std::optional<int> reap();
  bool reaped() const { return reaped_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  vornapp_posix::UniqueFd terminal_;
  vornapp_posix::UniqueFd exit_notice_;
};

}  // namespace vornapp_server
