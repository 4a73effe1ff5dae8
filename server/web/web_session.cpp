#include "server/web/web_session.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>

#include "server/core/metrics.h"
#include "server/core/session_log.h"

namespace vornapp_server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// What a message costs against the input cap beyond its bytes, so that a flood of empty
// messages is slowed down too.
constexpr std::size_t MESSAGE_COST = 16;
// The opening and the closing handshake each take at most this long.
constexpr std::chrono::seconds HANDSHAKE_TIME{10};

}  // namespace

WebSession::WebSession(Reception& reception, beast::tcp_stream stream, AdmissionTicket connection,
                       std::shared_ptr<ProgramSession> session, TerminalSize size)
    : reception_(reception),
      connection_(std::move(connection)),
      socket_(std::move(stream)),
      session_(std::move(session)),
      size_(size),
      ping_timer_(socket_.get_executor()) {}

void WebSession::start(const beast::http::request<beast::http::empty_body>& request) {
  session_->attach(shared_from_this());
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = HANDSHAKE_TIME;
  timeouts.idle_timeout = websocket::stream_base::none();  // the session's own idle timer
  timeouts.keep_alive_pings = false;
  socket_.set_option(timeouts);
  socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(beast::http::field::server, "vornapp-server");
  }));
  socket_.read_message_max(reception_.setup().options.max_message_bytes);
  socket_.binary(true);
  socket_.async_accept(
      request, [self = shared_from_this()](beast::error_code error) { self->on_accept(error); });
}

void WebSession::on_accept(beast::error_code error) {
  if (error) {
    reception_.refused(Refusal::handshake_failed, session_->client().to_string() +
                                                      " refused a session: WebSocket handshake "
                                                      "failed (" +
                                                      error.message() + ")");
    phase_ = Phase::ending;
    session_->give_up();
    return;
  }
  if (session_->stopping()) {  // the server began to stop meanwhile
    phase_ = Phase::ending;
    session_->give_up();
    send({Outgoing::Kind::close, {}, websocket::close_code::going_away});
    return;
  }
  // The page's terminal is xterm.js; a key's sequence comes whole in one message, so the
  // program's local wait for the rest of an escape sequence is enough.
  phase_ = Phase::running;
  session_->start(ProgramSettings{size_, "xterm-256color", {}});
  read_visitor();
  last_sent_ = std::chrono::steady_clock::now();
  arm_ping();
}

// The timer is not moved at every message: it wakes when the interval from the last message
// it knew of has passed, and either pings (nothing was sent since) or waits again for the
// interval from the last one, so that the ping comes after exactly that much silence.
void WebSession::arm_ping() {
  const auto interval = reception_.setup().options.ping_interval;
  ping_timer_.expires_at(last_sent_ + interval);
  ping_timer_.async_wait([self = shared_from_this(), interval](beast::error_code error) {
    if (error || self->phase_ != Phase::running) return;
    if (std::chrono::steady_clock::now() - self->last_sent_ >= interval) {
      self->send({Outgoing::Kind::ping, {}});  // which marks the time of sending
    }
    self->arm_ping();
  });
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
  session_->count_input(bytes);
  if (phase_ != Phase::running || !session_->takes_input()) {
    incoming_.consume(incoming_.size());
    read_visitor();
    return;
  }
  if (socket_.got_text()) {
    const std::string text = beast::buffers_to_string(incoming_.data());
    incoming_.consume(incoming_.size());
    const std::optional<TerminalSize> size = parse_resize_message(text);
    if (!size) {
      session_->protocol_broken();
      send({Outgoing::Kind::close, {}, websocket::close_code::policy_error});
    } else {
      session_->resize(*size);
    }
    read_visitor();
    return;
  }
  std::string input = beast::buffers_to_string(incoming_.data());
  incoming_.consume(incoming_.size());
  session_->write_input(std::move(input), MESSAGE_COST);
}

void WebSession::input_taken() {
  read_visitor();
}

void WebSession::program_output(std::string_view bytes) {
  send({Outgoing::Kind::terminal, std::string(bytes)});
}

void WebSession::visitor_gone(beast::error_code error) {
  if (phase_ == Phase::visitor_gone || phase_ == Phase::closed) return;
  const bool ended = phase_ == Phase::ending;
  phase_ = ended ? Phase::closed : Phase::visitor_gone;
  ping_timer_.cancel();
  // A close, a reset or a timeout is a visitor leaving; anything the WebSocket layer
  // refused (a malformed frame, a message over the cap) is a broken protocol.
  const beast::error_code closed = websocket::error::closed;
  const bool broke_protocol = error != closed && error.category() == closed.category();
  session_->caller_left(broke_protocol);
  write_next();  // drops what can no longer be sent
  if (ended) {
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }
}

void WebSession::session_ended(const SessionOutcome& outcome) {
  ping_timer_.cancel();
  if (phase_ == Phase::visitor_gone) {
    phase_ = Phase::closed;
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
    return;
  }
  phase_ = Phase::ending;
  if (!outcome.broke_protocol) {
    send({Outgoing::Kind::text, "{\"end\":\"" + std::string(end_name(outcome.end)) + "\"}"});
  }
  send({Outgoing::Kind::close, {}, websocket::close_code::normal});
}

void WebSession::send(Outgoing message) {
  queue_.push_back(std::move(message));
  write_next();
}

void WebSession::write_next() {
  if (writing_) return;
  if (phase_ == Phase::visitor_gone || phase_ == Phase::closed) {
    queue_.clear();
    return;
  }
  if (queue_.empty()) return;
  writing_ = true;
  last_sent_ = std::chrono::steady_clock::now();
  const Outgoing& message = queue_.front();
  auto written = [self = shared_from_this()](beast::error_code error, std::size_t = 0) {
    self->writing_ = false;
    const Outgoing::Kind kind = self->queue_.front().kind;
    self->queue_.pop_front();
    if (kind == Outgoing::Kind::terminal) self->session_->output_taken();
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
  if (message.kind == Outgoing::Kind::ping) {
    socket_.async_ping({}, [written](beast::error_code error) { written(error); });
    return;
  }
  socket_.text(message.kind == Outgoing::Kind::text);
  socket_.async_write(asio::buffer(message.data), written);
}

}  // namespace vornapp_server
