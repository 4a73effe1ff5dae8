/*
 * Turns a caller's raw Telnet bytes into plain input, a window size and a terminal type, and wraps
 * the program's output for the way back. receive() runs libtelnet, which calls on_event() before
 * it returns, and handle() sorts the events into the fields. Nothing here touches a socket: what
 * is to be sent, whether output or answers to options, gathers in outgoing_ until take_outgoing()
 * empties it. The first failure is final, and later events are ignored.
 */
#include "server/telnet_protocol.h"

#include <libtelnet.h>

#include <algorithm>
#include <new>
#include <utility>

namespace vornapp_web {

namespace {

// What the server does and asks of the caller; libtelnet refuses every other option.
constexpr telnet_telopt_t OPTIONS[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

int clamped(int value, int largest) {
  return std::min(value, largest);
}

}  // namespace

// libtelnet keeps `this` for its callbacks, so the object must stay at one address for as long as
// telnet_ lives.
TelnetProtocol::TelnetProtocol() : telnet_(telnet_init(OPTIONS, &on_event, 0, this)) {
  if (!telnet_) throw std::bad_alloc();
}

TelnetProtocol::~TelnetProtocol() {
  telnet_free(telnet_);
}

// These requests are made outside receive(), so sending them does not count towards
// MAX_NEGOTIATIONS.
void TelnetProtocol::open() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

bool TelnetProtocol::receive(std::string_view bytes) {
  if (!failure_.empty()) return false;
  receiving_ = true;
  telnet_recv(telnet_, bytes.data(), bytes.size());
  receiving_ = false;
  // Checked after the whole chunk has been parsed; negotiations_ is not set back between calls, so
  // the limit is for the connection and not for one chunk.
  if (failure_.empty() && negotiations_ > MAX_NEGOTIATIONS) fail("option storm");
  return failure_.empty();
}

void TelnetProtocol::send_output(std::string_view bytes) {
  telnet_send(telnet_, bytes.data(), bytes.size());
}

std::string TelnetProtocol::take_outgoing() {
  return std::exchange(outgoing_, {});
}

std::string TelnetProtocol::take_input() {
  return std::exchange(input_, {});
}

std::optional<TerminalSize> TelnetProtocol::take_window_size() {
  return std::exchange(window_size_, std::nullopt);
}

void TelnetProtocol::on_event(telnet_t*, telnet_event_t* event, void* user) {
  static_cast<TelnetProtocol*>(user)->handle(*event);
}

void TelnetProtocol::handle(const telnet_event_t& event) {
  // After a failure libtelnet may go on parsing the rest of the bytes it was given (after
  // an overlong subnegotiation, as data): none of it counts.
  if (!failure_.empty()) return;
  switch (event.type) {
    case TELNET_EV_DATA:
      take_data({event.data.buffer, event.data.size});
      break;
    case TELNET_EV_SEND:
      outgoing_.append(event.data.buffer, event.data.size);
      if (receiving_) ++negotiations_;  // an answer the caller made the server give
      break;
    case TELNET_EV_WILL:
      ++negotiations_;
      // Agreeing to the option does not yet give the name; it has to be asked for, and it comes as
      // TELNET_EV_TTYPE.
      if (event.neg.telopt == TELNET_TELOPT_TTYPE && !terminal_type_settled_) {
        telnet_ttype_send(telnet_);
      }
      break;
    case TELNET_EV_WONT:
      ++negotiations_;
      // A caller who refuses has settled the matter too, with no name.
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) terminal_type_settled_ = true;
      break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      ++negotiations_;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      take_subnegotiation(event.sub.telopt, {event.sub.buffer, event.sub.size});
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_IS && !terminal_type_settled_) {
        std::string name = event.ttype.name ? event.ttype.name : "";
        // Lowers ASCII letters without regard to the locale: "XTERM" becomes "xterm".
        std::ranges::transform(name, name.begin(), [](char character) {
          return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                      : character;
        });
        terminal_type_ = std::move(name);
        terminal_type_settled_ = true;
      }
      break;
    case TELNET_EV_COMPRESS:
      fail("compressed input, never offered");
      break;
    case TELNET_EV_WARNING:
      // Other warnings are let pass and the session goes on.
      if (event.error.errcode == TELNET_EOVERFLOW) fail("subnegotiation too long");
      break;
    case TELNET_EV_ERROR:
      fail("telnet protocol error");
      break;
    default:  // commands (NOP, AYT ...) and options the server never takes
      break;
  }
}

// A carriage return followed by NUL or line feed becomes a lone carriage return: "a\r\nb" gives
// "a\rb". after_cr_ outlives the call, so a pair split between two chunks is still joined.
void TelnetProtocol::take_data(std::string_view bytes) {
  for (const char byte : bytes) {
    if (after_cr_) {
      after_cr_ = false;
      if (byte == '\0' || byte == '\n') continue;
    }
    input_ += byte;
    after_cr_ = byte == '\r';
  }
}

void TelnetProtocol::take_subnegotiation(unsigned char option, std::string_view data) {
  if (option != TELNET_TELOPT_NAWS || data.size() != 4) return;
  // Without the cast, a byte above 127 would be negative where char is signed.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(data[at]); };
  // High byte first: the bytes 1 and 44 make 1 * 256 + 44 = 300 columns.
  const int columns = byte(0) << 8 | byte(1);
  const int rows = byte(2) << 8 | byte(3);
  window_size_ = TerminalSize{clamped(columns, LARGEST_WINDOW.columns),
                              clamped(rows, LARGEST_WINDOW.rows)};
}

// The first reason stays, as later ones may merely follow from it.
void TelnetProtocol::fail(std::string_view why) {
  if (failure_.empty()) failure_ = why;
}

}  // namespace vornapp_web
