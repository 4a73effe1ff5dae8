#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>

#include "server/core/caller_link.h"
#include "server/core/program_session.h"
#include "server/core/reception.h"
#include "server/core/terminal_caller.h"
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
// the bottom of the screen, and the connection is closed. Its phase (negotiating, running,
// ending, closing, closed) and what it shares with SSH (the input held, the output waiting,
// the last words, the close) are its TerminalCaller's.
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

  bool gone() const { return caller_.phase() == CallerPhase::closed; }

  Reception& reception_;
  AdmissionTicket connection_;
  boost::asio::ip::tcp::socket socket_;
  TelnetProtocol protocol_;
  std::shared_ptr<ProgramSession> session_;
  TerminalCaller caller_;
  boost::asio::steady_timer type_wait_;
  std::array<char, 4096> read_buffer_{};
  TerminalSize size_;
  std::string outgoing_;  // for the caller, not yet written
  std::string sending_;   // being written
  bool reading_ = false;  // a read is under way
};

}  // namespace vornapp_server
