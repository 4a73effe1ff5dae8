#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/core/admission.h"
#include "server/core/caller_link.h"
#include "server/core/terminal_size.h"

namespace vornapp_server {

class ProgramSession;

// The phases of a terminal caller's connection, in the order it goes through them; a
// connection only ever moves on (telnet has no login and no shell to wait for).
enum class CallerPhase : std::uint8_t {
  negotiating,  // the protocol's start: telnet's options and terminal type, SSH's key exchange
  logging_in,   // SSH: the key exchanged, no login yet
  waiting_for_shell,  // SSH: logged in, no shell asked for yet
  running,            // the program runs (a session was had)
  ending,             // the session is over or refused: the last words are being sent
  closing,            // everything is sent: the caller is given CLOSE_GRACE to close its side
  closed,             // the connection is gone
};

// What a telnet and an SSH caller's connection share, whatever the protocol: the phase it
// is in, the program's input held until the program can take it and then handed over, the
// note that the program's output waits to be sent, the words a caller gets on a refused
// session and at the end of one, and the grace the caller gets to close its side. The
// protocol's class (TelnetSession, SshConnection) owns one and does the sending.
class TerminalCaller {
 public:
  // After the last words, the caller gets this long to close its side.
  static constexpr std::chrono::seconds CLOSE_GRACE{2};

  explicit TerminalCaller(const boost::asio::any_io_executor& executor)
      : close_deadline_(executor) {}

  CallerPhase phase() const { return phase_; }
  // Moves on to `next`; never back.
  void enter(CallerPhase next) {
    if (next > phase_) phase_ = next;
  }

  // The caller's input: bytes that arrived (what the protocol wraps around the input too,
  // paid with it at the input cap), and the input itself as the protocol gives it.
  void count_arrived(std::size_t bytes) { cost_ += bytes; }
  void hold_input(std::string_view bytes);
  std::size_t held_input() const { return input_.size(); }
  bool input_at_session() const { return input_at_session_; }
  // Whether `session` may be handed input now: it runs and has written what it had.
  bool may_hand_over(const ProgramSession* session) const;
  // Hands what is held to `session` if it may have it (and there is something).
  void hand_over(ProgramSession* session);
  // The session has written what it was handed (CallerLink::input_taken).
  void input_taken() { input_at_session_ = false; }

  // The program's output is on its way to the caller; once it is sent, output_sent tells
  // the session to read on.
  void output_arrived() { output_waiting_ = true; }
  void output_sent(ProgramSession* session);

  // The line a caller gets when no session can be had.
  static std::string refusal_line(Refusal why);
  // The last words at the bottom of a `size` screen.
  static std::string last_words(const SessionOutcome& outcome, TerminalSize size);

  // Enters `closing` and calls `close_now` once CLOSE_GRACE has passed, unless the caller
  // closes first (stop_close_wait).
  void close_after_grace(std::function<void()> close_now);
  void stop_close_wait() { close_deadline_.cancel(); }

 private:
  CallerPhase phase_ = CallerPhase::negotiating;
  std::string input_;     // for the program, not yet handed over
  std::size_t cost_ = 0;  // the protocol's bytes around it, paid with it
  bool input_at_session_ = false;
  bool output_waiting_ = false;
  boost::asio::steady_timer close_deadline_;
};

}  // namespace vornapp_server
