#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>

#include "server/core/caller_link.h"
#include "server/core/program_session.h"
#include "server/core/reception.h"
#include "server/telnet/telnet_protocol.h"

namespace vornapp_server {

// One telnet caller's connection: the telnet protocol (TelnetProtocol) on the socket on one
// side, the program's side of the session (ProgramSession) on the other. The program starts
// once the caller's terminal has said its name (or refused to, or stayed silent for
// TERMINAL_TYPE_WAIT), with that name as TERM, "ansi" if there is no plain one: a telnet
// caller who names no terminal is most often a BBS terminal. That TERM is then only a guess,
// and the program is told so: it asks the terminal, and a terminal that answers as UTF-8
// (a raw client on a UTF-8 terminal) gets UTF-8; one that answers nothing keeps the
// guess's code page 437. When the session ends, the caller is told how it went in a line at
// the bottom of the screen, and the connection is closed.
class TelnetSession : public std::enable_shared_from_this<TelnetSession>, public CallerLink {
 public:
  static constexpr std::chrono::seconds TERMINAL_TYPE_WAIT{2};
  static constexpr std::string_view DEFAULT_TERMINAL = "ansi";

  TelnetSession(Reception& reception, boost::asio::ip::tcp::socket socket,
                AdmissionTicket connection);
  void start();

  void program_output(std::string_view bytes) override;
  void input_taken() override;
  void session_ended(const SessionOutcome& outcome) override;

 private:
  void read_caller();
  void on_read(boost::system::error_code error, std::size_t bytes);
  void take_from_protocol();
  void start_program();
  void pass_input();
  void flush();
  void close_gracefully();
  void close_now();
  void caller_gone(bool broke_protocol);

  Reception& reception_;
  AdmissionTicket connection_;
  boost::asio::ip::tcp::socket socket_;
  TelnetProtocol protocol_;
  std::shared_ptr<ProgramSession> session_;
  boost::asio::steady_timer type_wait_;
  boost::asio::steady_timer close_deadline_;
  std::array<char, 4096> read_buffer_{};
  TerminalSize size_;
  std::string input_;           // for the program, not yet handed over
  std::size_t input_cost_ = 0;  // the telnet bytes around it, paid with it
  std::string outgoing_;        // for the caller, not yet written
  std::string sending_;         // being written
  bool reading_ = false;
  bool input_at_session_ = false;
  bool output_waiting_ = false;
  bool program_started_ = false;
  bool ended_ = false;
  bool closing_ = false;
  bool shut_down_ = false;
  bool gone_ = false;
};

}  // namespace vornapp_server
