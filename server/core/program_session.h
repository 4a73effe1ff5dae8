#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "posix/unique_fd.h"
#include "server/core/admission.h"
#include "server/core/caller_link.h"
#include "server/core/input_rate.h"
#include "server/core/listener_kind.h"
#include "server/core/program_process.h"
#include "server/core/server_setup.h"
#include "server/core/session_cause.h"
#include "server/core/session_directory.h"
#include "server/core/terminal_size.h"
#include "server/core/terminal_watch.h"

namespace vornapp_server {

// A place among the sessions at once, and among its client address's, given back when the
// session goes (with its connection, so that a stopping server waits for every caller to
// be told).
using SessionSlot = AdmissionTicket;

// What a session is given by the server around it (Reception::open_session).
struct SessionGround {
  const ServerSetup& setup;
  Admission& admission;
  unsigned long number;
  // The watch on the terminals of the session's loop.
  std::weak_ptr<TerminalWatch> watch;
};

// The program's side of one caller's session, the same whichever way the caller came: a
// place among --max-sessions and its address's, a fresh private directory with the operator's
// files, the program on a pseudo-terminal of its own, the idle timeout, the longest a session may
// last, the input cap, and the end: the application (if the program wrote one, and its address may
// still hand one in) moved into the inbox without replacing anything, the directory removed, any
// process left in the program's group killed, one log line. The connection (a CallerLink) carries
// the bytes; when its caller leaves, stays idle too long or breaks the protocol, the program is
// hung up first and the same follows.
//
// Its descriptors and timers run on the executor it is given, its connection's, so that the
// sessions need not all share one event loop.
class ProgramSession : public std::enable_shared_from_this<ProgramSession> {
 public:
  // Less than this left on the sessions folder's file system is full: an application file
  // takes a few kilobytes.
  static constexpr std::uint64_t SESSIONS_FULL_BELOW = 64 * 1024;

  ProgramSession(SessionGround ground, ListenerKind listener, SessionSlot slot,
                 const boost::asio::any_io_executor& executor);
  ~ProgramSession();
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  unsigned long number() const { return number_; }
  // The caller's address (behind a trusted proxy, the one its header named).
  const boost::asio::ip::address& client() const { return client_; }
  // The session holds its connection until it ends, so that the connection lasts while it
  // waits on the program (input being written, say) with nothing of its own pending.
  void attach(std::shared_ptr<CallerLink> link) { link_ = std::move(link); }

  // Makes the directory and starts the program. When that fails, or the server is already
  // stopping, the session ends at once: the link's session_ended() follows from the event
  // loop, never from inside this call.
  void start(const ProgramSettings& settings);
  // The session never starts (its connection failed first); its place goes with it.
  void give_up() { link_.reset(); }

  // Whether input is taken now: the program runs and nothing is ending it.
  bool takes_input() const { return started_ && !program_ended_ && !cause_; }
  // Whether the server has told this session to end.
  bool stopping() const { return cause_ == Cause::stopped; }

  // Bytes that arrived from the caller, for the log.
  void count_input(std::size_t bytes);
  // Writes `bytes` to the program (the idle timer starts again unless they are none) and
  // pays `bytes` + `cost` at the input cap; the link's input_taken() follows.
  void write_input(std::string bytes, std::size_t cost);
  // The caller's terminal has this size now; a resize starts the idle timer again too.
  void resize(TerminalSize size);
  // The connection has sent the output it was last given.
  void output_taken();
  // The caller has gone (closed, reset, timed out), or broke the protocol and was cut off.
  void caller_left(bool broke_protocol);
  // The caller broke the protocol and is being told so; the program is hung up.
  void protocol_broken();
  // The server is stopping: the session ends as if its caller had left.
  void end_now();

 private:
  using Cause = SessionCause;

  bool launch(const ProgramSettings& settings);
  void read_terminal();
  void read_available();
  void on_terminal_read(std::size_t bytes);
  void on_terminal_closed();
  void terminal_changed(TerminalWatch::Change change);
  void write_pending_input();
  void pay_for_input(std::size_t paid);
  void close_terminal();
  void stop_watching();
  void wait_for_program();
  void on_program_end();
  void arm_idle_timer();
  void arm_length_timer();
  void set_cause(Cause cause);
  void hang_up_program();
  void finish_when_done();
  void tell_link_input_taken();
  // Whether the application the directory holds may be taken: false (and the refusal
  // logged and counted) when its address has handed in its most for the hour.
  bool application_accepted();
  // With no application: the end's cause is the sessions folder's being full, when its file
  // system has less than SESSIONS_FULL_BELOW left (or no inode), and the session ended
  // with the program or its caller's leaving.
  void note_sessions_full();
  SessionEnd end_for(bool received) const;
  std::string describe_end(bool received, bool kept) const;
  std::string prefix() const;

  const ServerSetup& setup_;
  Admission& admission_;
  const ListenerKind listener_;
  // Held until the session goes, after its connection: its caller has then been told.
  std::optional<SessionSlot> slot_;
  const boost::asio::ip::address client_;
  const unsigned long number_;
  std::shared_ptr<CallerLink> link_;
  TerminalSize size_;
  std::optional<SessionDirectory> directory_;
  std::optional<ProgramProcess> program_;
  // The pseudo-terminal, non-blocking, read and written as its loop's TerminalWatch says it
  // has changed: read only while the link has taken the last output (wants_output_) and
  // no read since the last change came back short (may_read_).
  vornapp_posix::UniqueFd terminal_;
  std::weak_ptr<TerminalWatch> watch_;
  std::uint64_t watched_ = 0;
  bool wants_output_ = false;
  bool may_read_ = true;
  bool hung_up_ = false;  // the program's side has closed: read on until the end shows
  boost::asio::posix::stream_descriptor exit_notice_;
  boost::asio::steady_timer idle_timer_;
  boost::asio::steady_timer length_timer_;
  boost::asio::steady_timer input_pause_;
  boost::asio::steady_timer program_deadline_;
  InputRate input_rate_;
  std::string terminal_chunk_;
  std::string input_;
  std::size_t input_written_ = 0;
  std::optional<std::size_t> input_paid_;  // set while input_ is being written
  std::optional<Cause> cause_;
  bool started_ = false;
  bool program_ended_ = false;
  bool terminal_closed_ = false;
  bool caller_gone_ = false;
  bool output_at_link_ = false;
  bool finished_ = false;
  bool application_refused_ = false;
  std::uint64_t sessions_space_left_ = 0;
  int killed_by_ = 0;  // the signal that killed the program, when the server sent none
  std::uint64_t bytes_in_ = 0;
  std::uint64_t bytes_out_ = 0;
};

}  // namespace vornapp_server
