#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace vornapp_server {

// An address or a network given to --trust-proxy: "192.0.2.7", "10.0.0.0/8", "::1",
// "2001:db8::/32". Bits past the prefix are ignored.
struct AddressRange {
  boost::asio::ip::address network;
  unsigned prefix = 0;

  bool contains(const boost::asio::ip::address& address) const;
  bool operator==(const AddressRange&) const = default;
};
std::optional<AddressRange> parse_address_range(std::string_view text);

// The header a trusted proxy names its client in: X-Forwarded-For ("203.0.113.7, 10.0.0.2",
// each proxy adding the address it was reached from) or Forwarded (RFC 7239,
// "for=203.0.113.7;proto=https, for=\"[2001:db8::7]:4711\""). Only the one the proxy sets
// is read: a proxy passes the other on as the client sent it.
enum class ProxyHeader { x_forwarded_for, forwarded };
std::optional<ProxyHeader> parse_proxy_header(std::string_view name);
std::string_view proxy_header_name(ProxyHeader header);

// Where a request on a connection from `peer` comes from. From a trusted proxy, the header's
// addresses (its lines in order, each a comma-separated list) are read from the last, the
// one the proxy itself added, towards the first, for as long as each address read is again
// a trusted proxy's: the first that is not is the client. An entry that is no address
// ("unknown", an obfuscated name, garbage) ends the walk at the address before it, so that
// nothing a client wrote itself is ever taken. Not from a trusted proxy: `peer`, whatever
// the headers say. IPv4 written as IPv6 comes back as IPv4.
boost::asio::ip::address client_address(const boost::asio::ip::address& peer,
                                        const std::vector<std::string_view>& header_lines,
                                        ProxyHeader header,
                                        const std::vector<AddressRange>& trusted);

}  // namespace vornapp_server
