#include "server/telnet/telnet_session.h"

#include <boost/asio/write.hpp>

#include "server/core/metrics.h"
#include "server/core/remote_link.h"
#include "server/core/session_end.h"
#include "server/core/session_log.h"
#include "server/core/terminal_name.h"
#include "server/core/terminal_notice.h"

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// What a caller may type before the program has started; reading waits beyond it.
constexpr std::size_t HELD_INPUT = 4096;
// After the last words, the caller gets this long to close its side.
constexpr std::chrono::seconds CLOSE_GRACE{2};

}  // namespace

TelnetSession::TelnetSession(Reception& reception, tcp::socket socket, AdmissionTicket connection)
    : reception_(reception),
      connection_(std::move(connection)),
      socket_(std::move(socket)),
      type_wait_(socket_.get_executor()),
      close_deadline_(socket_.get_executor()) {}

void TelnetSession::start() {
  auto opened =
      reception_.open_session(ListenerKind::telnet, connection_.client(), socket_.get_executor());
  if (const Refusal* why = std::get_if<Refusal>(&opened)) {
    outgoing_ = std::string(refusal_words(*why)) + "\r\n";
    ended_ = true;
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
  if (reading_ || gone_) return;
  // Input waits while the program has input of this caller to write, and before the
  // program starts once enough is held.
  if (!ended_ && (input_at_session_ || input_.size() >= HELD_INPUT)) return;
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
    if (ended_) {
      close_now();
      return;
    }
    caller_gone(false);
    return;
  }
  if (ended_) {  // only the caller's close is waited for now
    read_caller();
    return;
  }
  session_->count_input(bytes);
  if (!protocol_.receive({read_buffer_.data(), bytes})) {
    log_line(connection_.client().to_string() + " telnet session " +
             std::to_string(session_->number()) + ": caller cut off: " + protocol_.failure());
    caller_gone(true);
    return;
  }
  input_cost_ += bytes;
  take_from_protocol();
  if (!program_started_ && protocol_.terminal_type_settled()) start_program();
  pass_input();
  read_caller();
}

void TelnetSession::take_from_protocol() {
  outgoing_ += protocol_.take_outgoing();
  flush();
  std::string input = protocol_.take_input();
  input_cost_ -= std::min(input_cost_, input.size());
  input_ += input;
  if (const std::optional<TerminalSize> size = protocol_.take_window_size()) {
    size_ = *size;
    if (program_started_) session_->resize(size_);
  }
}

void TelnetSession::start_program() {
  if (program_started_ || ended_) return;
  program_started_ = true;
  type_wait_.cancel();
  std::optional<std::string> term;
  if (protocol_.terminal_type()) term = plain_terminal_name(*protocol_.terminal_type());
  session_->start(ProgramSettings{size_, term.value_or(std::string(DEFAULT_TERMINAL)),
                                  remote_link_of(connection_.caller())});
  pass_input();
  read_caller();
}

void TelnetSession::pass_input() {
  if (!program_started_ || input_at_session_ || ended_ || !session_->takes_input()) return;
  if (input_.empty() && input_cost_ == 0) return;
  input_at_session_ = true;
  session_->write_input(std::exchange(input_, {}), std::exchange(input_cost_, 0));
}

void TelnetSession::input_taken() {
  input_at_session_ = false;
  pass_input();
  read_caller();
}

void TelnetSession::program_output(std::string_view bytes) {
  protocol_.send_output(bytes);
  outgoing_ += protocol_.take_outgoing();
  output_waiting_ = true;
  flush();
}

void TelnetSession::flush() {
  if (!sending_.empty() || gone_) return;
  if (outgoing_.empty()) {
    if (std::exchange(output_waiting_, false)) session_->output_taken();
    if (closing_) close_gracefully();
    return;
  }
  sending_ = std::exchange(outgoing_, {});
  asio::async_write(socket_, asio::buffer(sending_),
                    [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                      self->sending_.clear();
                      if (error) {
                        self->caller_gone(false);
                        return;
                      }
                      self->flush();
                    });
}

void TelnetSession::session_ended(const SessionOutcome& outcome) {
  ended_ = true;
  if (outcome.caller_gone || gone_) {
    close_now();
    return;
  }
  protocol_.send_output(notice_at_bottom(end_text(outcome.end), size_));
  outgoing_ += protocol_.take_outgoing();
  closing_ = true;
  flush();
  read_caller();
}

// The caller's side is closed by shutting down the sending side once everything is written
// and reading on until the caller closes (or CLOSE_GRACE passes): a close with unread input
// would make the kernel answer with a reset, which can overtake the last words.
void TelnetSession::close_gracefully() {
  closing_ = true;
  if (!sending_.empty() || !outgoing_.empty() || gone_ || shut_down_) return;
  shut_down_ = true;
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  close_deadline_.expires_after(CLOSE_GRACE);
  close_deadline_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (!error) self->close_now();
  });
}

void TelnetSession::close_now() {
  gone_ = true;
  type_wait_.cancel();
  close_deadline_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void TelnetSession::caller_gone(bool broke_protocol) {
  if (gone_) return;
  close_now();
  if (!session_) return;
  if (program_started_) {
    session_->caller_left(broke_protocol);
  } else {
    session_->give_up();
  }
}

}  // namespace vornapp_server
