/*
 * Works out which client a connection stands for when it came through proxies. client_address
 * starts from the socket's peer and walks the header's entries from the last to the first, going
 * on as long as the address in hand lies in a trusted range. Entries are split by entries_of,
 * reduced to a node by forwarded_for where the header is Forwarded, and read by node_address.
 * parse_address_range makes the ranges and AddressRange::contains tests them. Addresses go through
 * plain_address on both sides, so an IPv4 address written as IPv6 still matches an IPv4 range.
 */
#include "server/core/client_address.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "server/core/admission.h"

namespace vornapp_server {

namespace ip = boost::asio::ip;

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view BLANKS = " \t";
  const std::size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  });
}

// Refuses an IPv6 address with a scope ("fe80::1%eth0"), which make_address could otherwise
// accept. Bad text comes back as none, not as an exception.
std::optional<ip::address> address_of(std::string_view text) {
  if (text.empty() || text.find('%') != std::string_view::npos) return std::nullopt;
  boost::system::error_code error;
  const ip::address address = ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return plain_address(address);
}

// Checks the shape alone, one to five digits; the callers drop the port and use the address.
bool is_port(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// One node as proxies write it: an IPv4 address or a bare IPv6 one, either with a port
// ("192.0.2.7:4711", "[2001:db8::7]:4711"), IPv6 also in brackets alone.
std::optional<ip::address> node_address(std::string_view node) {
  node = trimmed(node);
  if (node.starts_with('[')) {
    const std::size_t close = node.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = node.substr(close + 1);
    // After the bracket may come nothing or a colon and a port; "[2001:db8::7]x" is refused.
    if (!rest.empty() && !(rest.starts_with(':') && is_port(rest.substr(1)))) return std::nullopt;
    std::optional<ip::address> address = address_of(node.substr(1, close - 1));
    if (!address || !address->is_v6()) return std::nullopt;
    return address;
  }
  const std::size_t colon = node.find(':');
  if (colon != std::string_view::npos && node.find(':', colon + 1) == std::string_view::npos) {
    if (!is_port(node.substr(colon + 1))) return std::nullopt;
    std::optional<ip::address> address = address_of(node.substr(0, colon));
    if (!address || !address->is_v4()) return std::nullopt;
    return address;
  }
  return address_of(node);
}

// The list's entries split at commas outside quoted strings (Forwarded's values may be
// quoted, and a quoted string may hold a comma or an escaped quote).
std::vector<std::string_view> entries_of(std::string_view line) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (quoted && c == '\\') {
      // Steps over the escaped character, so that \" does not end the quoted string.
      ++at;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      entries.push_back(line.substr(start, at - start));
      start = at + 1;
    }
  }
  // The last entry has no comma after it. An empty line so gives one empty entry, which later
  // reads as no address.
  entries.push_back(line.substr(start));
  return entries;
}

// The `for` parameter of one Forwarded element ("for=192.0.2.7;proto=https"), unquoted; none
// when it has none. A quoted value loses its quotes and escapes.
std::optional<std::string> forwarded_for(std::string_view element) {
  std::size_t start = 0;
  while (start <= element.size()) {
    bool quoted = false;
    std::size_t end = start;
    for (; end < element.size(); ++end) {
      if (quoted && element[end] == '\\') {
        // A backslash at the very end can carry `end` past the size; substr below cuts the length
        // to what is there, and the outer loop then ends.
        ++end;
      } else if (element[end] == '"') {
        quoted = !quoted;
      } else if (element[end] == ';' && !quoted) {
        break;
      }
    }
    const std::string_view pair = trimmed(element.substr(start, end - start));
    const std::size_t equals = pair.find('=');
    // The whole name must match, in any case of letters, and the first match decides.
    if (equals != std::string_view::npos && equal_ignoring_case(pair.substr(0, equals), "for")) {
      std::string_view value = pair.substr(equals + 1);
      if (!value.starts_with('"')) return std::string(value);
      // A lone quote or a missing closing one makes the value unreadable, which ends the walk in
      // client_address.
      if (value.size() < 2 || !value.ends_with('"')) return std::nullopt;
      value = value.substr(1, value.size() - 2);
      std::string unquoted;
      for (std::size_t at = 0; at < value.size(); ++at) {
        // The backslash is dropped and the character after it taken as it is.
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        unquoted += value[at];
      }
      return unquoted;
    }
    start = end + 1;
  }
  return std::nullopt;
}

bool trusted_by(const std::vector<AddressRange>& trusted, const ip::address& address) {
  // With an empty list this is false for any address, so client_address returns the peer without
  // reading an entry.
  return std::ranges::any_of(trusted,
                             [&](const AddressRange& range) { return range.contains(address); });
}

}  // namespace

bool AddressRange::contains(const ip::address& address) const {
  const ip::address plain = plain_address(address);
  // Different families do not match, not even under a prefix of 0; it also makes the conversions
  // below valid.
  if (plain.is_v4() != network.is_v4()) return false;
  const auto matches = [this](const auto& mine, const auto& theirs) {
    unsigned bits = prefix;
    for (std::size_t at = 0; at < mine.size() && bits > 0; ++at) {
      const unsigned take = std::min(bits, 8U);
      const auto mask = static_cast<unsigned char>(0xFFU << (8 - take));
      if ((mine[at] & mask) != (theirs[at] & mask)) return false;
      bits -= take;
    }
    return true;
  };
  if (plain.is_v4()) return matches(network.to_v4().to_bytes(), plain.to_v4().to_bytes());
  return matches(network.to_v6().to_bytes(), plain.to_v6().to_bytes());
}

std::optional<AddressRange> parse_address_range(std::string_view text) {
  const std::size_t slash = text.find('/');
  const std::optional<ip::address> network = address_of(text.substr(0, slash));
  if (!network) return std::nullopt;
  const unsigned most = network->is_v4() ? 32 : 128;
  // Without a slash the range is the one address.
  unsigned prefix = most;
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    const char* end = bits.data() + bits.size();
    const auto [stop, error] = std::from_chars(bits.data(), end, prefix);
    if (bits.empty() || error != std::errc{} || stop != end || prefix > most) return std::nullopt;
  }
  return AddressRange{*network, prefix};
}

std::optional<ProxyHeader> parse_proxy_header(std::string_view name) {
  if (equal_ignoring_case(name, "X-Forwarded-For")) return ProxyHeader::x_forwarded_for;
  if (equal_ignoring_case(name, "Forwarded")) return ProxyHeader::forwarded;
  return std::nullopt;
}

std::string_view proxy_header_name(ProxyHeader header) {
  return header == ProxyHeader::forwarded ? "Forwarded" : "X-Forwarded-For";
}

ip::address client_address(const ip::address& peer,
                           const std::vector<std::string_view>& header_lines, ProxyHeader header,
                           const std::vector<AddressRange>& trusted) {
  ip::address client = plain_address(peer);
  std::vector<std::string_view> entries;
  for (const std::string_view line : header_lines) {
    // Several header lines count as one list in their order. The entries are views into the
    // callers' lines, not copies.
    for (const std::string_view entry : entries_of(line)) entries.push_back(entry);
  }
  for (auto entry = entries.rbegin(); entry != entries.rend() && trusted_by(trusted, client);
       ++entry) {
    std::optional<ip::address> next;
    if (header == ProxyHeader::x_forwarded_for) {
      next = node_address(*entry);
    } else if (const std::optional<std::string> node = forwarded_for(*entry)) {
      next = node_address(*node);
    }
    // An entry without a readable address ends the walk, and the last address reached, a trusted
    // proxy's, stands as the client.
    if (!next) break;
    client = *next;
  }
  return client;
}

}  // namespace vornapp_server
