/*
 * Turns a caller's raw bytes into program input and a program's output into telnet bytes, with no
 * I/O of its own. receive() runs scan() over the bytes, then libtelnet, which calls back into
 * handle() before telnet_recv() returns. The results gather in members that the take_ calls empty,
 * so the owner should collect them after open(), receive() and send_output(). The first failure is
 * final: from then on handle() drops every event.
 */
#include "server/telnet/telnet_protocol.h"

#include <libtelnet.h>

#include <algorithm>
#include <new>
#include <utility>

namespace vornapp_server {

namespace {

// What the server does and asks of the caller; libtelnet refuses every other option.
constexpr telnet_telopt_t OPTIONS[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};

// Only an upper bound is needed: two unsigned bytes give 0 to 65535, never less than zero.
int clamped(int value, int largest) {
  return std::min(value, largest);
}

}  // namespace

TelnetProtocol::TelnetProtocol() : telnet_(telnet_init(OPTIONS, &on_event, 0, this)) {
  if (!telnet_) throw std::bad_alloc();
}

TelnetProtocol::~TelnetProtocol() {
  telnet_free(telnet_);
}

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
  const std::size_t taken = scan(bytes);
  // If scan() stopped early, failure_ is already set, so handle() drops whatever these bytes
  // yield; output queued before this call stays in outgoing_.
  telnet_recv(telnet_, bytes.data(), taken);
  return failure_.empty();
}

// Follows the bytes as libtelnet parses them, far enough to count; returns how many may be
// parsed (all, unless the connection must end).
std::size_t TelnetProtocol::scan(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // The state lives in scan_, so a command may be split between reads at any byte. IAC DO NAWS
    // goes command, option, data and counts one negotiation; IAC IAC in data is an escaped 0xFF
    // and goes command, data, counting none.
    switch (scan_) {
      case Scan::data:
        if (byte == TELNET_IAC) scan_ = Scan::command;
        break;
      case Scan::subnegotiation_command:
        if (byte == TELNET_IAC) {
          scan_ = Scan::subnegotiation;
          ++subnegotiation_length_;
          break;
        }
        if (byte == TELNET_SE) {
          scan_ = Scan::data;
          break;
        }
        [[fallthrough]];  // libtelnet ends the subnegotiation and takes this as a command
      case Scan::command:
        command_ = byte;
        if (byte >= TELNET_WILL && byte <= TELNET_DONT) {
          scan_ = Scan::option;
        } else if (byte == TELNET_SB) {
          scan_ = Scan::subnegotiation;
          subnegotiation_length_ = 0;
        } else {
          scan_ = Scan::data;
        }
        break;
      case Scan::option:
        scan_ = Scan::data;
        // The count runs for the whole connection and is not reset: the 100th option command
        // passes, the 101st fails. Window size changes come as subnegotiations and do not add to
        // it.
        if (++negotiations_ > MAX_NEGOTIATIONS) {
          fail("option storm");
          return at;
        }
        if (command_ == TELNET_WONT && byte == TELNET_TELOPT_TTYPE) terminal_type_settled_ = true;
        break;
      case Scan::subnegotiation:
        if (byte == TELNET_IAC) {
          scan_ = Scan::subnegotiation_command;
        } else if (++subnegotiation_length_ > MAX_SUBNEGOTIATION) {
          fail("subnegotiation too long");
          return at;
        }
        break;
    }
  }
  return bytes.size();
}

// The escaped bytes come back through handle() as a send event and land in outgoing_; after a
// failure nothing is queued.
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
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_TTYPE && !terminal_type_settled_) {
        telnet_ttype_send(telnet_);
      }
      break;
    case TELNET_EV_SUBNEGOTIATION:
      take_subnegotiation(event.sub.telopt, {event.sub.buffer, event.sub.size});
      break;
    case TELNET_EV_TTYPE:
      // Only the first name counts. An empty one settles the matter too, leaving terminal_type_
      // set but empty, unlike a refusal, which leaves it unset.
      if (event.ttype.cmd == TELNET_TTYPE_IS && !terminal_type_settled_) {
        std::string name = event.ttype.name ? event.ttype.name : "";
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
    case TELNET_EV_ERROR:
      fail("telnet protocol error");
      break;
    default:  // commands (NOP, AYT ...), options the server never takes, warnings
      break;
  }
}

void TelnetProtocol::take_data(std::string_view bytes) {
  for (const char byte : bytes) {
    // after_cr_ outlives the call, so a CR ending one read and the LF opening the next still make
    // one Enter. It is cleared before the test, so at most one byte is dropped: "a CR NUL CR LF b"
    // gives "a CR CR b", while CR LF LF keeps the second LF.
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
  // The cast keeps bytes above 127 from turning negative where char is signed. The sizes are high
  // byte first: 0 80 0 24 is 80 by 24, and 1 44 is 300 columns, taken as 200.
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(data[at]); };
  const int columns = byte(0) << 8 | byte(1);
  const int rows = byte(2) << 8 | byte(3);
  window_size_ =
      TerminalSize{clamped(columns, LARGEST_WINDOW.columns), clamped(rows, LARGEST_WINDOW.rows)};
}

void TelnetProtocol::fail(std::string_view why) {
  // The first reason is kept, as it is the one that ended the connection.
  if (failure_.empty()) failure_ = why;
}

}  // namespace vornapp_server
