#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vornapp_server {

// One end of a connection as a PROXY header names it: an IPv4 address (in the first four
// bytes) or an IPv6 one, and a port.
struct ProxiedEndpoint {
  bool v6 = false;
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  bool operator==(const ProxiedEndpoint&) const = default;
};

// What a header says. A balancer's own connection (version 2's LOCAL, version 1's UNKNOWN,
// or an address family other than TCP over IPv4 or IPv6) names no caller: then the
// connection's own addresses stand.
struct ProxiedConnection {
  int version = 0;
  std::optional<ProxiedEndpoint> source;
  std::optional<ProxiedEndpoint> destination;
  bool operator==(const ProxiedConnection&) const = default;
};

// Why a connection's first bytes are no acceptable header.
enum class ProxyHeaderFault : std::uint8_t {
  not_a_header,  // they begin as neither version's signature
  malformed,     // a signature, then something no balancer sends
};

// The PROXY protocol's header (versions 1 and 2), read from the first bytes of a connection
// however they are split. It never takes a byte past the header's end, and it says at each
// point how many bytes are certainly still the header's (`wanted`), so that a reader can
// take exactly those from the socket and leave what follows to the way in.
class ProxyHeaderParser {
 public:
  // Version 1's longest line, and the most of version 2's variable part taken (addresses
  // and any TLVs): more is refused as malformed rather than held.
  static constexpr std::size_t V1_MAX = 107;
  static constexpr std::size_t V2_MAX_VARIABLE = 512;
  static constexpr std::size_t V2_FIXED = 16;
  static constexpr std::array<std::uint8_t, 12> V2_SIGNATURE = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                                0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

  enum class State : std::uint8_t { more, done, failed };

  // Takes bytes from the front of `bytes` up to the header's end, and says how many.
  std::size_t feed(std::span<const std::uint8_t> bytes);

  State state() const { return state_; }
  // Bytes certainly still the header's: at least 1 while more is wanted, else 0.
  std::size_t wanted() const;
  // Once done.
  const ProxiedConnection& connection() const { return connection_; }
  // Once failed.
  ProxyHeaderFault fault() const { return fault_; }

 private:
  void fail(ProxyHeaderFault fault);
  void take(std::uint8_t byte);
  void finish_v1();
  void finish_v2();

  State state_ = State::more;
  ProxyHeaderFault fault_ = ProxyHeaderFault::not_a_header;
  std::array<std::uint8_t, V2_FIXED + V2_MAX_VARIABLE> held_{};
  std::size_t size_ = 0;
  ProxiedConnection connection_;
};

// Whether `first` (a connection's first bytes, perhaps only some) could begin a PROXY header
// of either version: what ends a connection that should have none.
bool begins_like_proxy_header(std::span<const std::uint8_t> first);

// The fault's word in the log and the metrics.
std::string_view proxy_fault_name(ProxyHeaderFault fault);

}  // namespace vornapp_server
