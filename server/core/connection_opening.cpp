/*
 * Decides what becomes of a fresh connection before its way in gets it. Each of the two entry
 * points puts the socket into a shared Opening, arms its timer and starts one asynchronous wait or
 * read; the handlers then lead to finish, which gives socket and outcome to the callback. One path
 * consumes a required PROXY header exactly, the other only peeks for one that should not be there.
 * The pending handlers hold the Opening alive, so nothing else needs to own it.
 */
#include "server/core/connection_opening.h"

#include <sys/socket.h>

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <memory>

#include "server/proxy_protocol/proxy_header.h"

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

tcp::endpoint endpoint_of(const ProxiedEndpoint& proxied) {
  // An IPv4 address occupies only the first four bytes of the proxied address field, so just those
  // are copied.
  if (proxied.v6) return {asio::ip::address_v6(proxied.address), proxied.port};
  asio::ip::address_v4::bytes_type bytes{};
  std::copy_n(proxied.address.begin(), bytes.size(), bytes.begin());
  return {asio::ip::address_v4(bytes), proxied.port};
}

// The header's caller, or none when it names none (a balancer's own check).
std::optional<CallerAddress> caller_of(const ProxiedConnection& connection) {
  if (!connection.source || !connection.destination) return std::nullopt;
  return CallerAddress{endpoint_of(*connection.source), endpoint_of(*connection.destination)};
}

// One connection's opening: the socket, the time it has, and what comes of it.
struct Opening : std::enable_shared_from_this<Opening> {
  Opening(tcp::socket taken, OpeningDone then)
      : socket(std::move(taken)), timer(socket.get_executor()), done(std::move(then)) {}

  // Needs the Opening to be owned by a shared_ptr already, since shared_from_this is called here.
  void arm(std::chrono::steady_clock::duration within) {
    timer.expires_after(within);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
      // Cancelling the timer in finish arrives here as an error and must not count as a timeout.
      if (error) return;
      // Set before the cancel, so that the aborted read or wait can tell a timeout from a caller
      // that closed.
      self->timed_out = true;
      boost::system::error_code ignored;
      self->socket.cancel(ignored);
    });
  }

  void finish(OpeningOutcome outcome) {
    timer.cancel();
    // The exchange empties `done` before calling it, so a second finish does nothing and the
    // socket is moved out once.
    if (done) std::exchange(done, nullptr)(std::move(socket), std::move(outcome));
  }

  void read_more() {
    // Capped at what the parser still wants, so that a read never takes bytes that follow the
    // header.
    socket.async_read_some(
        asio::buffer(buffer.data(), std::min(parser.wanted(), buffer.size())),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
          self->on_read(error, size);
        });
  }

  void on_read(const boost::system::error_code& error, std::size_t size) {
    got += size;
    parser.feed(std::span<const std::uint8_t>(buffer.data(), size));
    // The parser's state comes before `error`: a header already complete or already wrong decides
    // the outcome even if the read also failed.
    switch (parser.state()) {
      case ProxyHeaderParser::State::done:
        finish(OpeningOutcome::hand_over_with(caller_of(parser.connection())));
        return;
      case ProxyHeaderParser::State::failed:
        finish(OpeningOutcome::refused_for(parser.fault() == ProxyHeaderFault::not_a_header
                                               ? Refusal::proxy_header_missing
                                               : Refusal::proxy_header_malformed));
        return;
      case ProxyHeaderParser::State::more:
        break;
    }
    if (!error) {
      read_more();
      return;
    }
    // The stream ended or the time ran out mid-header. With 5 bytes got it is truncated; with
    // none, a timeout means the header is missing and a close means a probe.
    if (got > 0) {
      finish(OpeningOutcome::refused_for(Refusal::proxy_header_truncated));
    } else if (timed_out) {
      finish(OpeningOutcome::refused_for(Refusal::proxy_header_missing));
    } else {
      finish(OpeningOutcome::probe_seen());
    }
  }

  void on_readable(const boost::system::error_code& error, Refusal if_header) {
    if (error) {
      // The grace passed with nothing said: the caller waits for the server to speak.
      finish(timed_out ? OpeningOutcome::hand_over_with() : OpeningOutcome::probe_seen());
      return;
    }
    std::array<std::uint8_t, ProxyHeaderParser::V2_SIGNATURE.size()> first{};
    // MSG_PEEK leaves the bytes queued for the way in, and MSG_DONTWAIT keeps a false wake-up from
    // blocking the loop.
    const ssize_t size =
        ::recv(socket.native_handle(), first.data(), first.size(), MSG_PEEK | MSG_DONTWAIT);
    if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      finish(OpeningOutcome::hand_over_with());
    } else if (size <= 0) {
      // Zero is an orderly close before any byte; other errors, such as a reset, are treated
      // alike.
      finish(OpeningOutcome::probe_seen());
    } else if (begins_like_proxy_header(
                   std::span<const std::uint8_t>(first.data(), static_cast<std::size_t>(size)))) {
      finish(OpeningOutcome::refused_for(if_header));
    } else {
      finish(OpeningOutcome::hand_over_with());
    }
  }

  tcp::socket socket;
  asio::steady_timer timer;
  OpeningDone done;
  ProxyHeaderParser parser;
  std::array<std::uint8_t, ProxyHeaderParser::V2_FIXED + ProxyHeaderParser::V2_MAX_VARIABLE>
      buffer{};
  std::size_t got = 0;
  bool timed_out = false;
};

}  // namespace

void read_proxy_header(tcp::socket socket, std::chrono::steady_clock::duration deadline,
                       OpeningDone done) {
  auto opening = std::make_shared<Opening>(std::move(socket), std::move(done));
  opening->arm(deadline);
  opening->read_more();
}

void look_at_first_bytes(tcp::socket socket, std::chrono::steady_clock::duration grace,
                         Refusal if_header, OpeningDone done) {
  auto opening = std::make_shared<Opening>(std::move(socket), std::move(done));
  opening->arm(grace);
  // Waits for readability without reading, so the bytes stay in the kernel until on_readable peeks
  // at them.
  opening->socket.async_wait(tcp::socket::wait_read,
                             [opening, if_header](const boost::system::error_code& error) {
                               opening->on_readable(error, if_header);
                             });
}

}  // namespace vornapp_server
