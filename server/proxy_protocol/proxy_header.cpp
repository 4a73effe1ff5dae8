/*
 * Turns the first bytes of a connection into the endpoints its PROXY header names. feed passes
 * bytes one at a time to take, which holds them, tells the version by the first one and fails as
 * soon as they can't be a header. At the header's last byte finish_v1 or finish_v2 decodes what is
 * held and settles the state. A reader can alternate wanted and feed while the state is more. One
 * parser reads one header, since nothing here sets the state back to more.
 */
#include "server/proxy_protocol/proxy_header.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>

namespace vornapp_server {

namespace {

constexpr std::string_view V1_PREFIX = "PROXY ";
// The shortest line of each kind: "PROXY UNKNOWN\r\n", "PROXY TCP4 0.0.0.0 0.0.0.0 0 0\r\n",
// "PROXY TCP6 :: :: 0 0\r\n".
constexpr std::size_t V1_SHORTEST = 15;
constexpr std::size_t V1_SHORTEST_TCP4 = 32;
constexpr std::size_t V1_SHORTEST_TCP6 = 22;
// Where version 2's family, length and addresses are.
constexpr std::size_t V2_COMMAND = 12;
constexpr std::size_t V2_FAMILY = 13;
constexpr std::size_t V2_LENGTH = 14;
constexpr std::uint8_t V2_LOCAL = 0x0;
constexpr std::uint8_t V2_PROXY = 0x1;
constexpr std::uint8_t V2_UNSPEC = 0x00;
constexpr std::uint8_t V2_TCP4 = 0x11;
constexpr std::uint8_t V2_TCP6 = 0x21;
constexpr std::uint8_t V2_UNIX_STREAM = 0x31;
constexpr std::uint8_t V2_UNIX_DGRAM = 0x32;
constexpr std::size_t V2_TCP4_ADDRESSES = 12;
constexpr std::size_t V2_TCP6_ADDRESSES = 36;

// Compares only as many bytes as both have, so a partial signature matches: "PRO" fits "PROXY ".
// Nothing at all matches too, so callers that mind must rule out an empty span.
bool prefix_matches(std::span<const std::uint8_t> first, std::span<const std::uint8_t> signature) {
  const std::size_t compared = std::min(first.size(), signature.size());
  return std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(compared),
                    signature.begin());
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint16_t big_endian(const std::uint8_t* at) {
  return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Five digits at most keep the value under 100000, so the sum can't overflow before the range
  // check. Leading zeros pass: "00080" is 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<ProxiedEndpoint> parse_endpoint(std::string_view address, std::string_view port,
                                              bool v6) {
  // Long enough for any IPv6 address written out, and its terminating zero.
  std::array<char, 48> text{};
  // At most 47 characters, so that the zero-filled array still ends the text for inet_pton, which
  // takes no length.
  if (address.empty() || address.size() >= text.size()) return std::nullopt;
  std::ranges::copy(address, text.begin());
  ProxiedEndpoint endpoint;
  endpoint.v6 = v6;
  // Writes 4 bytes for IPv4 and 16 for IPv6. The unused 12 stay zero, so two equal IPv4 endpoints
  // also compare equal as whole arrays.
  if (inet_pton(v6 ? AF_INET6 : AF_INET, text.data(), endpoint.address.data()) != 1) {
    return std::nullopt;
  }
  const std::optional<std::uint16_t> number = parse_port(port);
  if (!number) return std::nullopt;
  endpoint.port = *number;
  return endpoint;
}

}  // namespace

// The loop stops at the byte that settles the state, and that byte counts as taken. Once done or
// failed it takes nothing and returns 0.
std::size_t ProxyHeaderParser::feed(std::span<const std::uint8_t> bytes) {
  std::size_t taken = 0;
  while (state_ == State::more && taken < bytes.size()) take(bytes[taken++]);
  return taken;
}

std::size_t ProxyHeaderParser::wanted() const {
  if (state_ != State::more) return 0;
  // The version isn't known yet, and 15 is below version 2's fixed 16, so it can't ask too much
  // for either.
  if (size_ == 0) return V1_SHORTEST;
  if (held_[0] == V1_PREFIX[0]) {
    const std::string_view line(reinterpret_cast<const char*>(held_.data()), size_);
    std::size_t shortest = V1_SHORTEST;
    if (line.starts_with("PROXY TCP4 ")) shortest = V1_SHORTEST_TCP4;
    if (line.starts_with("PROXY TCP6 ")) shortest = V1_SHORTEST_TCP6;
    // Past the shortest line the end shows only at CR LF, so bytes are asked for singly. With
    // "PROXY TCP4 1.2." held (15 bytes), 32 - 15 = 17 are asked for.
    return size_ < shortest ? shortest - size_ : 1;
  }
  if (size_ < V2_FIXED) return V2_FIXED - size_;
  // Can't reach 0 or wrap, because take finishes the header when size_ gets to this sum. A length
  // of 12 with 16 held leaves 12.
  return V2_FIXED + big_endian(&held_[V2_LENGTH]) - size_;
}

void ProxyHeaderParser::fail(ProxyHeaderFault fault) {
  state_ = State::failed;
  fault_ = fault;
}

void ProxyHeaderParser::take(std::uint8_t byte) {
  // Stays within held_'s 528 bytes: version 1 ends or fails by byte 107, and a version 2 length
  // over 512 is refused at byte 16.
  held_[size_++] = byte;
  const std::span<const std::uint8_t> held(held_.data(), size_);
  // 'P' can't begin version 2's signature (0x0D), so one byte picks the branch. Other first bytes
  // fall to the version 2 check and fail there.
  if (held_[0] == V1_PREFIX[0]) {
    if (size_ <= V1_PREFIX.size()) {
      if (!prefix_matches(held, bytes_of(V1_PREFIX))) fail(ProxyHeaderFault::not_a_header);
      return;
    }
    const std::uint8_t before = held_[size_ - 2];
    // A CR must be followed by LF at once. An LF without one fails below as a control character.
    if (before == '\r') {
      if (byte == '\n') {
        finish_v1();
      } else {
        fail(ProxyHeaderFault::malformed);
      }
    } else if (byte != '\r' && (byte < 0x20 || byte > 0x7E)) {
      fail(ProxyHeaderFault::malformed);
    } else if (size_ == V1_MAX) {
      // A line whose 107th byte is its LF has already finished above, so reaching this length here
      // means it is too long.
      fail(ProxyHeaderFault::malformed);
    }
    return;
  }
  if (size_ <= V2_SIGNATURE.size()) {
    if (!prefix_matches(held, V2_SIGNATURE)) fail(ProxyHeaderFault::not_a_header);
    return;
  }
  if (size_ < V2_FIXED) return;
  const std::size_t variable = big_endian(&held_[V2_LENGTH]);
  // Checked once, as soon as the length is readable and before any variable byte is held. 0x21
  // passes as version 2 with command 1.
  if (size_ == V2_FIXED) {
    const std::uint8_t command = held_[V2_COMMAND];
    if ((command >> 4) != 2 || (command & 0x0F) > V2_PROXY || variable > V2_MAX_VARIABLE) {
      fail(ProxyHeaderFault::malformed);
      return;
    }
  }
  // Not an else of the check above: with a length of 0 the header ends at this same 16th byte.
  if (size_ == V2_FIXED + variable) finish_v2();
}

void ProxyHeaderParser::finish_v1() {
  // The words between "PROXY " and the CR LF, each after one space.
  const std::string_view line(reinterpret_cast<const char*>(held_.data()) + V1_PREFIX.size(),
                              size_ - V1_PREFIX.size() - 2);
  std::array<std::string_view, 5> words{};
  std::size_t count = 0;
  std::size_t start = 0;
  bool ended = false;
  while (count < words.size() && !ended) {
    const std::size_t space = line.find(' ', start);
    // On the last word space is npos, and substr cuts the huge count down to the end of the line.
    // Two spaces in a row give an empty word, which matches no keyword, address or port.
    words[count++] = line.substr(start, space - start);
    ended = space == std::string_view::npos;
    if (!ended) start = space + 1;
  }
  connection_ = ProxiedConnection{1, std::nullopt, std::nullopt};
  // Accepted whatever words follow, and both endpoints stay empty.
  if (words[0] == "UNKNOWN") {
    state_ = State::done;
    return;
  }
  const bool v6 = words[0] == "TCP6";
  // ended is still false when anything follows the fifth word, even a trailing space, so exactly
  // five words pass.
  if ((words[0] != "TCP4" && !v6) || count != words.size() || !ended) {
    fail(ProxyHeaderFault::malformed);
    return;
  }
  // Both addresses come before both ports, so source is words 1 and 3, destination 2 and 4.
  connection_.source = parse_endpoint(words[1], words[3], v6);
  connection_.destination = parse_endpoint(words[2], words[4], v6);
  if (!connection_.source || !connection_.destination) {
    fail(ProxyHeaderFault::malformed);
    return;
  }
  state_ = State::done;
}

void ProxyHeaderParser::finish_v2() {
  connection_ = ProxiedConnection{2, std::nullopt, std::nullopt};
  const std::uint8_t family = held_[V2_FAMILY];
  const std::size_t variable = size_ - V2_FIXED;
  const std::uint8_t* at = &held_[V2_FIXED];
  // Done without endpoints, whatever the variable part holds; its bytes were still taken, so the
  // next byte on the socket is the way in's.
  if ((held_[V2_COMMAND] & 0x0F) == V2_LOCAL || family == V2_UNSPEC || family == V2_UNIX_STREAM ||
      family == V2_UNIX_DGRAM) {
    state_ = State::done;
    return;
  }
  ProxiedEndpoint source;
  ProxiedEndpoint destination;
  // Two addresses of 4 bytes and two ports of 2 make 12. A longer variable part is accepted and
  // the bytes after the addresses are ignored.
  if (family == V2_TCP4 && variable >= V2_TCP4_ADDRESSES) {
    std::copy_n(at, 4, source.address.begin());
    std::copy_n(at + 4, 4, destination.address.begin());
    source.port = big_endian(at + 8);
    destination.port = big_endian(at + 10);
  } else if (family == V2_TCP6 && variable >= V2_TCP6_ADDRESSES) {
    source.v6 = destination.v6 = true;
    std::copy_n(at, 16, source.address.begin());
    std::copy_n(at + 16, 16, destination.address.begin());
    source.port = big_endian(at + 32);
    destination.port = big_endian(at + 34);
  } else {
    fail(ProxyHeaderFault::malformed);
    return;
  }
  connection_.source = source;
  connection_.destination = destination;
  state_ = State::done;
}

bool begins_like_proxy_header(std::span<const std::uint8_t> first) {
  // An empty span would match both signatures, and a silent connection would count as sending a
  // header.
  if (first.empty()) return false;
  return prefix_matches(first, bytes_of(V1_PREFIX)) ||
         prefix_matches(first, ProxyHeaderParser::V2_SIGNATURE);
}

std::string_view proxy_fault_name(ProxyHeaderFault fault) {
  switch (fault) {
    case ProxyHeaderFault::not_a_header:
      return "not_a_header";
    case ProxyHeaderFault::malformed:
      return "malformed";
  }
  return "malformed";
}

}  // namespace vornapp_server
