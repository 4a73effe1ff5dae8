#pragma once

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "server/input_rate.h"
#include "server/program_process.h"
#include "server/server.h"
#include "server/session_directory.h"
#include "server/session_end.h"
#include "server/terminal_size.h"

namespace vornapp_web {

// One visitor's session: the WebSocket on one side, the program on its pseudo-terminal on
// the other. Binary messages carry the terminal's bytes both ways; a text message from the
// page is a resize. When the program ends, its application (if it wrote one) is moved into
// the inbox, the page is told how it went, the directory is removed and any process left in
// the program's group is killed. When the visitor leaves, stays idle too long or breaks the
// protocol, the program is hung up first and the same follows.
class WebSession : public std::enable_shared_from_this<WebSession> {
 public:
  WebSession(Server& server, boost::beast::tcp_stream stream, SessionSlot slot,
             unsigned long number, TerminalSize size);

  void start(const boost::beast::http::request<boost::beast::http::empty_body>& request);
  // The server is stopping: the session ends as if its visitor had left.
  void end_now();

 private:
  using Cause = SessionEnd;
  struct Outgoing {
    enum class Kind { terminal, text, close } kind;
    std::string data;
    boost::beast::websocket::close_code code = boost::beast::websocket::close_code::normal;
  };

  void on_accept(boost::beast::error_code error);
  bool launch();
  void read_terminal();
  void on_terminal_read(boost::system::error_code error, std::size_t bytes);
  void read_visitor();
  void on_visitor_message(boost::beast::error_code error, std::size_t bytes);
  void on_input_written(boost::system::error_code error, std::size_t bytes);
  void wait_for_program();
  void on_program_end();
  void arm_idle_timer();
  void set_cause(Cause cause);
  void visitor_gone(boost::beast::error_code error);
  void hang_up_program();
  void finish_when_done();
  void send(Outgoing message);
  void write_next();
  std::string end_message(bool received) const;
  std::string describe_end(bool received, bool kept) const;

  Server& server_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
  std::optional<SessionSlot> slot_;
  const unsigned long number_;
  TerminalSize size_;
  std::optional<SessionDirectory> directory_;
  std::optional<ProgramProcess> program_;
  boost::asio::posix::stream_descriptor terminal_;
  boost::asio::posix::stream_descriptor exit_notice_;
  boost::asio::steady_timer idle_timer_;
  boost::asio::steady_timer input_pause_;
  boost::asio::steady_timer program_deadline_;
  InputRate input_rate_;
  boost::beast::flat_buffer incoming_;
  std::string terminal_chunk_;
  std::deque<Outgoing> queue_;
  bool writing_ = false;
  std::optional<Cause> cause_;
  bool started_ = false;
  bool program_ended_ = false;
  bool terminal_closed_ = false;
  bool visitor_gone_ = false;
  bool finished_ = false;
  std::uint64_t bytes_in_ = 0;
  std::uint64_t bytes_out_ = 0;
};

}  // namespace vornapp_web
