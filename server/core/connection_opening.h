#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "server/core/caller_address.h"
#include "server/core/metrics.h"

namespace vornapp_server {

// What a connection's first bytes decided, before any way in has it.
struct OpeningOutcome {
  enum class Kind : std::uint8_t {
    hand_over,  // to its way in, with every byte after a header still unread
    probe,      // closed before it sent a byte: counted, not logged
    refused,    // ends at once for `refusal`
  };
  Kind kind = Kind::hand_over;
  // From a balancer whose header named its caller: the header's two ends.
  std::optional<CallerAddress> proxied;
  Refusal refusal = Refusal::proxy_header_missing;

  static OpeningOutcome hand_over_with(std::optional<CallerAddress> proxied = std::nullopt) {
    return {Kind::hand_over, std::move(proxied), Refusal::proxy_header_missing};
  }
  static OpeningOutcome probe_seen() {
    return {Kind::probe, std::nullopt, Refusal::proxy_header_missing};
  }
  static OpeningOutcome refused_for(Refusal why) { return {Kind::refused, std::nullopt, why}; }
};
using OpeningDone = std::function<void(boost::asio::ip::tcp::socket, OpeningOutcome)>;

// A trusted balancer's connection to a listener that takes the PROXY protocol: its header,
// required, read within `deadline` and taken exactly (ProxyHeaderParser::wanted), so that
// the caller's own bytes stay for the way in. Runs on the socket's own loop.
void read_proxy_header(boost::asio::ip::tcp::socket socket,
                       std::chrono::steady_clock::duration deadline, OpeningDone done);

// Any other connection: its first bytes are looked at, not taken, once they come within
// `grace` (a balancer sends its header at once); bytes that begin a PROXY header have it
// refused for `if_header`, a connection that closes before its first byte is a probe, and
// anything else (or nothing within the grace: the server speaks first) goes to its way in.
void look_at_first_bytes(boost::asio::ip::tcp::socket socket,
                         std::chrono::steady_clock::duration grace, Refusal if_header,
                         OpeningDone done);

}  // namespace vornapp_server
