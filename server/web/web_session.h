#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "server/core/caller_link.h"
#include "server/core/program_session.h"
#include "server/core/reception.h"
#include "server/core/terminal_size.h"

namespace vornapp_server {

// One web visitor's connection: the WebSocket on one side, the program's side of the
// session (ProgramSession) on the other. Binary messages carry the terminal's bytes both
// ways; a text message from the page is a resize. When the session ends, the page is told
// how it went in one text message and the WebSocket is closed. A page that has been sent
// nothing for --ping-interval is sent a ping, which keeps a proxy in between from taking the
// quiet connection for a dead one; its answer is not awaited (the idle timeout is about the
// visitor's keys, not the browser's pongs).
class WebSession : public std::enable_shared_from_this<WebSession>, public CallerLink {
 public:
  WebSession(Reception& reception, boost::beast::tcp_stream stream, AdmissionTicket connection,
             std::shared_ptr<ProgramSession> session, TerminalSize size);

  void start(const boost::beast::http::request<boost::beast::http::empty_body>& request);

  void program_output(std::string_view bytes) override;
  void input_taken() override;
  void session_ended(const SessionOutcome& outcome) override;

 private:
  // The phases a web visitor's connection goes through. The session's end and the
  // visitor's going may come in either order: the connection is closed once both have.
  enum class Phase : std::uint8_t {
    handshaking,   // the WebSocket's handshake is under way
    running,       // the program runs
    ending,        // the session is over: its end message and close are being sent
    visitor_gone,  // the visitor has gone: the session is ending
    closed,        // both: the connection is closed
  };

  struct Outgoing {
    enum class Kind { terminal, text, ping, close } kind;
    std::string data;
    boost::beast::websocket::close_code code = boost::beast::websocket::close_code::normal;
  };

  void on_accept(boost::beast::error_code error);
  void read_visitor();
  void on_visitor_message(boost::beast::error_code error, std::size_t bytes);
  void visitor_gone(boost::beast::error_code error);
  void send(Outgoing message);
  void write_next();
  void arm_ping();

  Reception& reception_;
  AdmissionTicket connection_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
  std::shared_ptr<ProgramSession> session_;
  TerminalSize size_;
  boost::beast::flat_buffer incoming_;
  std::deque<Outgoing> queue_;
  boost::asio::steady_timer ping_timer_;
  Phase phase_ = Phase::handshaking;
  // When the last message went to the page (or the session began): the ping's silence runs
  // from it.
  std::chrono::steady_clock::time_point last_sent_;
  bool writing_ = false;  // a write is under way
};

}  // namespace vornapp_server
