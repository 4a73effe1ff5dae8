/*
 * Joins a WebSocket to a program on a terminal and sees both to their end. After the handshake,
 * launch() starts the program, and then the terminal reads, the visitor reads, the wait for the
 * program's exit and the idle timer run side by side. Terminal bytes pass through queue_ to the
 * page, while binary messages are written straight to the terminal. Hanging up does not end the
 * session by itself: finish_when_done() does, once the program has ended and its terminal is
 * closed. Pending handlers hold a shared_ptr to the session, which keeps it alive.
 */
#include "server/web_session.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <csignal>

#include "server/application_delivery.h"
#include "server/metrics.h"
#include "server/session_log.h"

namespace vornapp_web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// The most the terminal sends in one message.
constexpr std::size_t TERMINAL_CHUNK = 16 * 1024;
// What a message costs against the input cap beyond its bytes, so that a flood of empty
// messages is slowed down too.
constexpr std::size_t MESSAGE_COST = 16;
// A program that was hung up gets this long to end before its group is killed; after its
// end, whatever it wrote is read for at most this long.
constexpr std::chrono::seconds PROGRAM_GRACE{2};
// The opening and the closing handshake each take at most this long.
constexpr std::chrono::seconds HANDSHAKE_TIME{10};

}  // namespace

// The descriptors and timers take their executor from socket_, which is declared before them;
// `stream` has been moved from by then.
WebSession::WebSession(Server& server, beast::tcp_stream stream, SessionSlot slot,
                       unsigned long number, TerminalSize size)
    : server_(server),
      socket_(std::move(stream)),
      slot_(std::move(slot)),
      number_(number),
      size_(size),
      terminal_(socket_.get_executor()),
      exit_notice_(socket_.get_executor()),
      idle_timer_(socket_.get_executor()),
      input_pause_(socket_.get_executor()),
      program_deadline_(socket_.get_executor()),
      input_rate_(server.setup().options.input_bytes_per_second),
      terminal_chunk_(TERMINAL_CHUNK, '\0') {}

// The session must already be owned by a shared_ptr, or shared_from_this() throws; this work
// therefore cannot move into the constructor.
void WebSession::start(const beast::http::request<beast::http::empty_body>& request) {
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = HANDSHAKE_TIME;
  timeouts.idle_timeout = websocket::stream_base::none();  // the session's own idle timer
  timeouts.keep_alive_pings = false;
  socket_.set_option(timeouts);
  socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(beast::http::field::server, "vornapp-web");
  }));
  socket_.read_message_max(server_.setup().options.max_message_bytes);
  socket_.binary(true);
  socket_.async_accept(
      request, [self = shared_from_this()](beast::error_code error) { self->on_accept(error); });
}

// A failed handshake, or a stop during it, gives the slot back without counting a session as
// started. Otherwise the count comes before launch(), so that a failed launch is still matched by
// session_ended in finish_when_done().
void WebSession::on_accept(beast::error_code error) {
  if (error) {
    log_line("refused a session: WebSocket handshake failed (" + error.message() + ")");
    server_.setup().metrics->session_refused(Refusal::handshake_failed);
    finished_ = true;
    slot_.reset();
    return;
  }
  if (cause_) {  // the server began to stop meanwhile
    finished_ = true;
    slot_.reset();
    send({Outgoing::Kind::close, {}, websocket::close_code::going_away});
    return;
  }
  server_.setup().metrics->session_started(Listener::web);  // ended in finish_when_done
  if (!launch()) return;
  started_ = true;
  log_line("session " + std::to_string(number_) + " start, " + std::to_string(size_.columns) + "x" +
           std::to_string(size_.rows));
  read_terminal();
  read_visitor();
  wait_for_program();
  arm_idle_timer();
}

// A step that throws lands in the catch, which sets both flags finish_when_done() waits for, as
// though a program had run and gone. The page is then told of the error in the usual way.
bool WebSession::launch() {
  try {
    directory_.emplace(server_.setup().sessions, server_.setup().options.files, number_);
    program_.emplace(server_.setup().program, directory_->path(), size_);
    // release() gives up the descriptor, and Asio closes it from here on.
    terminal_.assign(program_->take_terminal().release());
    exit_notice_.assign(program_->take_exit_notice().release());
    return true;
  } catch (const std::exception& failure) {
    log_line("session " + std::to_string(number_) + " could not start: " + failure.what());
    set_cause(Cause::start_failed);
    program_.reset();
    program_ended_ = true;
    terminal_closed_ = true;
    read_visitor();
    finish_when_done();
    return false;
  }
}

// The next read starts after the chunk has been written to the page or dropped, so a slow page
// holds the program back instead of filling the memory.
void WebSession::read_terminal() {
  terminal_.async_read_some(
      asio::buffer(terminal_chunk_),
      [self = shared_from_this()](boost::system::error_code error, std::size_t bytes) {
        self->on_terminal_read(error, bytes);
      });
}

void WebSession::on_terminal_read(boost::system::error_code error, std::size_t bytes) {
  if (error) {
    // EIO: every process holding the terminal has closed it.
    terminal_closed_ = true;
    finish_when_done();
    return;
  }
  bytes_out_ += bytes;
  server_.setup().metrics->bytes_out(Listener::web, bytes);
  if (visitor_gone_) {
    read_terminal();  // read on, so that the program is never held up writing
    return;
  }
  send({Outgoing::Kind::terminal, terminal_chunk_.substr(0, bytes)});
}

void WebSession::read_visitor() {
  socket_.async_read(incoming_,
                     [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                       self->on_visitor_message(error, bytes);
                     });
}

void WebSession::on_visitor_message(beast::error_code error, std::size_t bytes) {
  if (error) {
    visitor_gone(error);
    return;
  }
  bytes_in_ += bytes;
  server_.setup().metrics->bytes_in(Listener::web, bytes);
  // Once the session is ending, messages are dropped, but reading goes on so that the visitor's
  // leaving is still noticed.
  if (finished_ || program_ended_ || cause_) {
    incoming_.consume(incoming_.size());
    read_visitor();
    return;
  }
  arm_idle_timer();
  if (socket_.got_text()) {
    const std::string text = beast::buffers_to_string(incoming_.data());
    incoming_.consume(incoming_.size());
    const std::optional<TerminalSize> size = parse_resize_message(text);
    if (!size) {
      set_cause(Cause::protocol_error);
      send({Outgoing::Kind::close, {}, websocket::close_code::policy_error});
      hang_up_program();
    } else if (*size != size_) {
      size_ = *size;
      program_->resize(terminal_.native_handle(), size_);
    }
    read_visitor();
    return;
  }
  // No further message is read until this one is in the terminal: incoming_ stays untouched during
  // the write, and a program slow to read slows its visitor down.
  asio::async_write(
      terminal_, incoming_.data(),
      [self = shared_from_this()](boost::system::error_code written_error, std::size_t written) {
        self->on_input_written(written_error, written);
      });
}

void WebSession::on_input_written(boost::system::error_code, std::size_t bytes) {
  // A failed write means the program has gone; its end arrives on its own.
  incoming_.consume(incoming_.size());
  // A message of 5 bytes is charged as 5 + 16 = 21.
  const InputRate::Clock::duration pause =
      input_rate_.take(bytes + MESSAGE_COST, InputRate::Clock::now());
  if (pause == InputRate::Clock::duration::zero()) {
    read_visitor();
    return;
  }
  // The handler ignores its error, so when on_program_end() cancels the pause, reading resumes at
  // once instead of stopping for good.
  input_pause_.expires_after(pause);
  input_pause_.async_wait(
      [self = shared_from_this()](boost::system::error_code) { self->read_visitor(); });
}

void WebSession::wait_for_program() {
  exit_notice_.async_wait(asio::posix::stream_descriptor::wait_read,
                          [self = shared_from_this()](boost::system::error_code error) {
                            if (error == asio::error::operation_aborted) return;
                            self->on_program_end();
                          });
}

// The program's last output may still be waiting in the terminal, so the session is not finished
// here unless the terminal has closed already.
void WebSession::on_program_end() {
  program_ended_ = true;
  // Whatever the program left running in its group goes with it: the group is killed while
  // the program is still unreaped, so its number cannot have been reused.
  program_->signal_group(SIGKILL);
  program_->reap();
  boost::system::error_code ignored;
  exit_notice_.close(ignored);
  input_pause_.cancel();
  idle_timer_.cancel();
  // Setting the expiry also cancels the wait hang_up_program() may have left on this timer, as
  // there is no program left to kill.
  program_deadline_.expires_after(PROGRAM_GRACE);
  program_deadline_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error) return;
    boost::system::error_code ignored_close;
    self->terminal_.close(ignored_close);  // something outside the group still holds it
  });
  finish_when_done();
}

// Setting the expiry cancels the earlier wait, whose handler then returns on its error. Messages
// from the visitor put the timer back; output from the program does not.
void WebSession::arm_idle_timer() {
  idle_timer_.expires_after(server_.setup().options.idle_timeout);
  idle_timer_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error) return;
    self->set_cause(Cause::idle);
    self->hang_up_program();
  });
}

// The first cause stays: a session that ran into the idle limit is still logged as idle if its
// visitor disconnects while the program is being hung up.
void WebSession::set_cause(Cause cause) {
  if (!cause_) cause_ = cause;
}

void WebSession::visitor_gone(beast::error_code error) {
  if (visitor_gone_) return;
  visitor_gone_ = true;
  // A close, a reset or a timeout is a visitor leaving; anything the WebSocket layer
  // refused (a malformed frame, a message over the cap) is a broken protocol.
  const beast::error_code closed = websocket::error::closed;
  const bool broke_protocol = error != closed && error.category() == closed.category();
  set_cause(broke_protocol ? Cause::protocol_error : Cause::visitor_left);
  hang_up_program();
  write_next();  // drops what can no longer be sent
  // finish_when_done() has already run and will not do its work twice, so the socket is closed
  // here.
  if (finished_) {
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }
}

// Returns once the program has ended, which leaves alone the deadline on_program_end() set on the
// same timer. A repeated call before that sends SIGHUP again and starts the grace afresh.
void WebSession::hang_up_program() {
  if (program_ended_ || !program_) return;
  program_->signal_group(SIGHUP);
  program_deadline_.expires_after(PROGRAM_GRACE);
  program_deadline_.async_wait([self = shared_from_this()](boost::system::error_code error) {
    if (error || self->program_ended_) return;
    self->program_->signal_group(SIGKILL);
  });
}

// This also works during the handshake: there is no program to hang up yet, and on_accept() finds
// the cause and closes.
void WebSession::end_now() {
  set_cause(Cause::stopped);
  hang_up_program();
}

// The program's end and the terminal's closing come in either order, and each calls this; the
// second one gets past the check, and finished_ keeps the rest from running again.
void WebSession::finish_when_done() {
  if (finished_ || !program_ended_ || !terminal_closed_) return;
  finished_ = true;
  idle_timer_.cancel();
  input_pause_.cancel();
  program_deadline_.cancel();

  // The delivery needs the files, so it comes before directory_.reset(), which removes them unless
  // the directory is kept.
  const Receipt receipt =
      directory_ ? server_.setup().delivery->take(*directory_, number_) : Receipt::none;
  const bool received = receipt != Receipt::none;
  // A session that could not start has had its own log line from launch().
  if (started_) {
    log_line("session " + std::to_string(number_) +
             " end: " + describe_end(received, receipt == Receipt::kept) + ", " +
             std::to_string(bytes_in_) + " bytes in, " + std::to_string(bytes_out_) + " bytes out");
  }
  server_.setup().metrics->session_ended(Listener::web, cause_.value_or(Cause::program_ended));
  directory_.reset();
  program_.reset();
  slot_.reset();

  if (visitor_gone_) {
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
    return;
  }
  // With the visitor still here, protocol_error means a bad resize message, for which a close is
  // already queued, and no text can follow a close. An unset cause_ compares as different, so an
  // ordinary end gets its message.
  if (cause_ != Cause::protocol_error) send({Outgoing::Kind::text, end_message(received)});
  send({Outgoing::Kind::close, {}, websocket::close_code::normal});
}

// The cause outranks the receipt: a session that idled out reports "timeout" even if an
// application was received.
std::string WebSession::end_message(bool received) const {
  const char* end = received ? "received" : "none";
  if (cause_ == Cause::idle) end = "timeout";
  if (cause_ == Cause::stopped) end = "stopped";
  if (cause_ == Cause::start_failed) end = "error";
  return std::string("{\"end\":\"") + end + "\"}";
}

std::string WebSession::describe_end(bool received, bool kept) const {
  std::string text;
  switch (cause_.value_or(Cause::program_ended)) {
    case Cause::program_ended:
      text = "program ended";
      break;
    case Cause::visitor_left:
      text = "visitor left";
      break;
    case Cause::idle:
      text = "idle timeout";
      break;
    case Cause::protocol_error:
      text = "protocol error";
      break;
    case Cause::stopped:
      text = "server stopping";
      break;
    case Cause::start_failed:
      text = "start failed";
      break;
  }
  // `kept` implies `received`, so it is looked at first.
  if (kept) return text + ", application received, kept until the inbox takes it";
  return text + (received ? ", application received" : ", no application");
}

void WebSession::send(Outgoing message) {
  queue_.push_back(std::move(message));
  write_next();
}

// The WebSocket stream allows one write at a time, so writing_ holds the queue until the handler
// comes back here. Once the visitor has gone the queue is dropped; a terminal chunk in it would
// have restarted read_terminal() after its write, so that is done here, or the program would block
// on a full terminal.
void WebSession::write_next() {
  if (writing_) return;
  if (visitor_gone_) {
    bool terminal_waits = false;
    for (const Outgoing& message : queue_) {
      terminal_waits = terminal_waits || message.kind == Outgoing::Kind::terminal;
    }
    queue_.clear();
    if (terminal_waits && !terminal_closed_) read_terminal();
    return;
  }
  if (queue_.empty()) return;
  writing_ = true;
  // The reference and its data last through the write: push_back on a deque leaves existing
  // elements in place, and the handler removes the front when the write is over.
  const Outgoing& message = queue_.front();
  auto written = [self = shared_from_this()](beast::error_code error, std::size_t = 0) {
    self->writing_ = false;
    const Outgoing::Kind kind = self->queue_.front().kind;
    // Removed before visitor_gone() is called, whose write_next() would otherwise find the same
    // terminal chunk and start a second read.
    self->queue_.pop_front();
    if (kind == Outgoing::Kind::terminal && !self->terminal_closed_) self->read_terminal();
    if (error) {
      self->visitor_gone(error);
      return;
    }
    self->write_next();
  };
  if (message.kind == Outgoing::Kind::close) {
    socket_.async_close(message.code, [written](beast::error_code error) { written(error); });
    return;
  }
  socket_.text(message.kind == Outgoing::Kind::text);
  socket_.async_write(asio::buffer(message.data), written);
}

}  // namespace vornapp_web
