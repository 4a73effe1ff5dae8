#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/core/terminal_size.h"

struct telnet_t;
union telnet_event_t;

namespace vornapp_server {

// The telnet protocol of one caller's connection, on libtelnet's parser (RFC 854 and its
// option negotiation by the Q method of RFC 1143), without sockets: bytes from the caller go
// in, and out come the bytes for the program, the bytes to send the caller, the caller's
// window size and terminal type.
//
// The server offers and asks: WILL ECHO and WILL SUPPRESS-GO-AHEAD (the server echoes, the
// caller sends characters, not lines), BINARY both ways (RFC 856: code page 437 passes),
// DO NAWS (RFC 1073: the window size, now and at every change) and DO TERMINAL-TYPE
// (RFC 1091: the caller's first name is asked for once). Whatever the caller answers,
// including nothing at all, the connection works. Enter arrives as CR NUL, CR LF or a lone
// CR, and each is one CR for the program. Every 0xFF of the program's output goes as IAC IAC.
// Commands and subnegotiations split across reads are parsed whole.
//
// The connection ends (receive() returns false) on a subnegotiation longer than
// MAX_SUBNEGOTIATION (a terminal's name is at most 40 bytes, a window size 4 to 8), on an
// option storm (more than MAX_NEGOTIATIONS option commands), and on compressed input
// (MCCP2, which libtelnet would inflate unasked: the server never offers it). The lengths
// and the commands are counted by a small scan in front of libtelnet, which takes only the
// bytes before a failure; the scan also sees a refused TERMINAL-TYPE, which libtelnet takes
// without telling.
class TelnetProtocol {
 public:
  static constexpr std::size_t MAX_SUBNEGOTIATION = 512;
  static constexpr int MAX_NEGOTIATIONS = 100;
  // The largest window taken; a larger one counts as this (the web page's bounds).
  static constexpr TerminalSize LARGEST_WINDOW{200, 100};

  TelnetProtocol();
  ~TelnetProtocol();
  TelnetProtocol(const TelnetProtocol&) = delete;
  TelnetProtocol& operator=(const TelnetProtocol&) = delete;

  // Queues the server's offers and requests.
  void open();
  // Takes bytes from the caller. False once the connection must end; failure() says why,
  // and nothing more is taken.
  bool receive(std::string_view bytes);
  // Queues the program's output for the caller, every 0xFF doubled.
  void send_output(std::string_view bytes);

  // What to send the caller, and what to give the program, since last asked.
  std::string take_outgoing();
  std::string take_input();
  // The caller's latest window size since last asked (0 x 0 when it says so).
  std::optional<TerminalSize> take_window_size();
  // Whether the caller has named its terminal or refused to.
  bool terminal_type_settled() const { return terminal_type_settled_; }
  // The first name the caller's terminal gave, lower-cased, unchecked; none if it gave none.
  const std::optional<std::string>& terminal_type() const { return terminal_type_; }
  const std::string& failure() const { return failure_; }

 private:
  static void on_event(telnet_t* telnet, telnet_event_t* event, void* user);
  void handle(const telnet_event_t& event);
  void take_data(std::string_view bytes);
  void take_subnegotiation(unsigned char option, std::string_view data);
  void fail(std::string_view why);
  std::size_t scan(std::string_view bytes);

  // Where the scan stands in the caller's bytes.
  enum class Scan { data, command, option, subnegotiation, subnegotiation_command };

  telnet_t* telnet_ = nullptr;
  std::string outgoing_;
  std::string input_;
  std::optional<TerminalSize> window_size_;
  std::optional<std::string> terminal_type_;
  bool terminal_type_settled_ = false;
  bool after_cr_ = false;
  Scan scan_ = Scan::data;
  unsigned char command_ = 0;
  std::size_t subnegotiation_length_ = 0;
  int negotiations_ = 0;
  std::string failure_;
};

}  // namespace vornapp_server
