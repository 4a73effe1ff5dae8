/*
 * Carries bytes between one caller's socket and its program session. What is read goes through
 * protocol_ and is held by caller_ until the session takes it; what is written gathers in
 * outgoing_ and moves to sending_, one write at a time. The phase in caller_ decides what each
 * handler may still do. start() must be called on an object already owned by a shared_ptr, since
 * the pending handlers keep the session alive through it.
 */
#include "server/telnet/telnet_session.h"

#include <boost/asio/write.hpp>

#include "server/core/metrics.h"
#include "server/core/remote_link.h"
#include "server/core/session_log.h"
#include "server/core/terminal_name.h"

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// What a caller may type before the program has started; reading waits beyond it.
constexpr std::size_t HELD_INPUT = 4096;

}  // namespace

// socket_ is declared before caller_ and type_wait_, so it is already moved in when they ask it
// for its executor.
TelnetSession::TelnetSession(Reception& reception, tcp::socket socket, AdmissionTicket connection)
    : reception_(reception),
      connection_(std::move(connection)),
      socket_(std::move(socket)),
      caller_(socket_.get_executor()),
      type_wait_(socket_.get_executor()) {}

void TelnetSession::start() {
  auto opened =
      reception_.open_session(ListenerKind::telnet, connection_.client(), socket_.get_executor());
  // A refused caller never gets a session_, so code reachable from here has to bear a null one.
  // The close_gracefully() below does nothing while the line is being written; flush() calls it
  // again when the write is done.
  if (const Refusal* why = std::get_if<Refusal>(&opened)) {
    outgoing_ = TerminalCaller::refusal_line(*why);
    caller_.enter(CallerPhase::ending);
    flush();
    close_gracefully();
    read_caller();
    return;
  }
  session_ = std::get<std::shared_ptr<ProgramSession>>(std::move(opened));
  session_->attach(shared_from_this());
  protocol_.open();
  take_from_protocol();
  type_wait_.expires_after(TERMINAL_TYPE_WAIT);
  type_wait_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (!error) self->start_program();
  });
  read_caller();
}

void TelnetSession::read_caller() {
  // Several paths call this, so reading_ keeps it to one read at a time. From the ending phase on,
  // the waits below no longer apply, because a read is how the caller's close is noticed.
  if (reading_ || gone()) return;
  // Input waits while the program has input of this caller to write, and before the
  // program starts once enough is held.
  if (caller_.phase() < CallerPhase::ending &&
      (caller_.input_at_session() || caller_.held_input() >= HELD_INPUT)) {
    return;
  }
  reading_ = true;
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      [self = shared_from_this()](boost::system::error_code error, std::size_t bytes) {
        self->reading_ = false;
        self->on_read(error, bytes);
      });
}

void TelnetSession::on_read(boost::system::error_code error, std::size_t bytes) {
  if (error) {
    if (caller_.phase() >= CallerPhase::ending) {
      close_now();
      return;
    }
    caller_gone(false);
    return;
  }
  if (caller_.phase() >= CallerPhase::ending) {  // only the caller's close is waited for now
    read_caller();
    return;
  }
  // session_ is set here: without one, start() enters the ending phase and the check above
  // returns.
  session_->count_input(bytes);
  if (!protocol_.receive({read_buffer_.data(), bytes})) {
    log_line(connection_.client().to_string() + " telnet session " +
             std::to_string(session_->number()) + ": caller cut off: " + protocol_.failure());
    caller_gone(true);
    return;
  }
  caller_.count_arrived(bytes);
  // This comes before the start, so that a window size sent in the same read as the terminal's
  // name is already in size_.
  take_from_protocol();
  if (caller_.phase() == CallerPhase::negotiating && protocol_.terminal_type_settled()) {
    start_program();
  }
  pass_input();
  read_caller();
}

void TelnetSession::take_from_protocol() {
  outgoing_ += protocol_.take_outgoing();
  flush();
  caller_.hold_input(protocol_.take_input());
  if (const std::optional<TerminalSize> size = protocol_.take_window_size()) {
    size_ = *size;
    // Before the program runs, the size is only remembered; start_program() passes it on.
    if (caller_.phase() >= CallerPhase::running && session_) session_->resize(size_);
  }
}

void TelnetSession::start_program() {
  // The timer may have expired just before the name arrived, and cancel() cannot call back a
  // handler already queued. This check lets only the first of the two start the program.
  if (caller_.phase() != CallerPhase::negotiating) return;
  caller_.enter(CallerPhase::running);
  type_wait_.cancel();
  // Stays empty when the caller gave no name or plain_terminal_name() gives none back; either way
  // the default is used and marked as guessed.
  std::optional<std::string> term;
  if (protocol_.terminal_type()) term = plain_terminal_name(*protocol_.terminal_type());
  session_->start(ProgramSettings{size_, term.value_or(std::string(DEFAULT_TERMINAL)),
                                  remote_link_of(connection_.caller()), /*term_guessed=*/!term});
  pass_input();
  read_caller();
}

void TelnetSession::pass_input() {
  caller_.hand_over(session_.get());
}

void TelnetSession::input_taken() {
  caller_.input_taken();
  pass_input();
  read_caller();
}

void TelnetSession::program_output(std::string_view bytes) {
  protocol_.send_output(bytes);
  outgoing_ += protocol_.take_outgoing();
  caller_.output_arrived();
  flush();
}

void TelnetSession::flush() {
  // sending_ must not change while the write uses it, so later output waits in outgoing_: with
  // "abc" being written, "de" and "f" go out together next as "def".
  if (!sending_.empty() || gone()) return;
  if (outgoing_.empty()) {
    caller_.output_sent(session_.get());
    if (caller_.phase() == CallerPhase::ending) close_gracefully();
    return;
  }
  sending_ = std::exchange(outgoing_, {});
  asio::async_write(socket_, asio::buffer(sending_),
                    [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                      // Cleared first, or the flush() below would take the write as still under
                      // way and return.
                      self->sending_.clear();
                      if (error) {
                        self->caller_gone(false);
                        return;
                      }
                      self->flush();
                    });
}

void TelnetSession::session_ended(const SessionOutcome& outcome) {
  // The phase changes before the flush, so that the end of the last write leads to
  // close_gracefully().
  caller_.enter(CallerPhase::ending);
  if (outcome.caller_gone || gone()) {
    close_now();
    return;
  }
  // The last words join outgoing_ behind any program output still waiting there, and go through
  // protocol_ so that a 0xFF in them is escaped as well.
  protocol_.send_output(TerminalCaller::last_words(outcome, size_));
  outgoing_ += protocol_.take_outgoing();
  flush();
  // Reading may have been paused for input the program had not taken; it has to resume for the
  // caller's close to be seen.
  read_caller();
}

// The caller's side is closed by shutting down the sending side once everything is written
// and reading on until the caller closes (or CLOSE_GRACE passes): a close with unread input
// would make the kernel answer with a reset, which can overtake the last words.
void TelnetSession::close_gracefully() {
  if (!sending_.empty() || !outgoing_.empty() || caller_.phase() != CallerPhase::ending) return;
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  caller_.close_after_grace([self = shared_from_this()] { self->close_now(); });
}

void TelnetSession::close_now() {
  caller_.enter(CallerPhase::closed);
  type_wait_.cancel();
  caller_.stop_close_wait();
  boost::system::error_code ignored;
  // This ends a pending read or write with an error. Their handlers then find the phase closed and
  // do not report to the session again.
  socket_.close(ignored);
}

void TelnetSession::caller_gone(bool broke_protocol) {
  // Taken before close_now() overwrites it: it tells whether the program had been started
  // (caller_left) or not (give_up). A second call finds the phase closed and returns, so the
  // session is told once.
  const CallerPhase was = caller_.phase();
  if (was == CallerPhase::closed) return;
  close_now();
  if (!session_) return;
  if (was >= CallerPhase::running) {
    session_->caller_left(broke_protocol);
  } else {
    session_->give_up();
  }
}

}  // namespace vornapp_server
