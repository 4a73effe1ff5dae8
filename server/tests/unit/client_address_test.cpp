// Where a request comes from: the connection's address, or behind a trusted proxy the one
// its header names, read from the proxy's end and never further than the trust goes; and
// the ranges --trust-proxy takes.
#include "server/core/client_address.h"

#include <gtest/gtest.h>

#include <string>

namespace vornapp_server {
namespace {

namespace ip = boost::asio::ip;

// Checks how client_address picks the address a request is held to come from, and which texts
// parse as trusted ranges or header names. Both tests are tables: each row gives the input and the
// expected answer, and its text is printed when it fails. The helper here turns texts into ranges
// and dereferences each result unchecked, so it may be given only texts that parse; the refused
// ones are tested through parse_address_range itself.
std::vector<AddressRange> ranges(const std::vector<std::string_view>& texts) {
  std::vector<AddressRange> parsed;
  parsed.reserve(texts.size());
  for (const std::string_view text : texts) parsed.push_back(*parse_address_range(text));
  return parsed;
}

// One request: the address it connects from, its header lines in the order received, the header
// the server is set to read, and the address expected. No lines means that the header is absent,
// which is a different case from one empty line.
struct Case {
  const char* name;
  const char* peer;
  std::vector<std::string_view> lines;
  ProxyHeader header;
  const char* client;
};

TEST(ClientAddress, TheHeaderCountsOnlyFromATrustedProxyAndOnlyAsFarAsTheTrust) {
  const std::vector<AddressRange> trusted = ranges({"10.0.0.0/8", "::1", "2001:db8:ff::/48"});
  constexpr ProxyHeader XFF = ProxyHeader::x_forwarded_for;
  constexpr ProxyHeader FORWARDED = ProxyHeader::forwarded;
  // The walk starts at the peer and goes on only while the address in hand is trusted, taking the
  // last entry of the last line next. In the chain case it passes the second line's only entry,
  // then the right-hand entry of the first line, both in the trusted /8, and stops at the entry
  // before them, which no range covers. An entry that is not an address ends the walk at the last
  // address reached.
  const Case cases[] = {
      {"no proxy: the header is the client's own say",
       "198.51.100.9",
       {"203.0.113.7"},
       XFF,
       "198.51.100.9"},
      {"a trusted proxy", "10.1.2.3", {"203.0.113.7"}, XFF, "203.0.113.7"},
      {"a trusted proxy without the header", "10.1.2.3", {}, XFF, "10.1.2.3"},
      {"the client's own entry before the proxy's is not believed",
       "10.1.2.3",
       {"192.0.2.66, 203.0.113.7"},
       XFF,
       "203.0.113.7"},
      {"a chain of trusted proxies",
       "10.1.2.3",
       {"203.0.113.7, 10.9.9.9", "10.4.4.4"},
       XFF,
       "203.0.113.7"},
      {"ports and brackets", "::1", {"[2001:db8::7]:4711"}, XFF, "2001:db8::7"},
      {"an IPv4 address with a port", "::1", {" 203.0.113.7:80 "}, XFF, "203.0.113.7"},
      {"IPv4 written as IPv6", "::ffff:10.1.2.3", {"::ffff:203.0.113.7"}, XFF, "203.0.113.7"},
      {"garbage ends the walk at the proxy",
       "10.1.2.3",
       {"203.0.113.7, nonsense"},
       XFF,
       "10.1.2.3"},
      {"garbage further left is never reached",
       "10.1.2.3",
       {"nonsense, 203.0.113.7"},
       XFF,
       "203.0.113.7"},
      {"an empty header", "10.1.2.3", {""}, XFF, "10.1.2.3"},
      {"Forwarded is not read when X-Forwarded-For is the header", "10.1.2.3", {}, XFF, "10.1.2.3"},
      {"Forwarded",
       "10.1.2.3",
       {"for=203.0.113.7;proto=https;by=10.1.2.3"},
       FORWARDED,
       "203.0.113.7"},
      {"Forwarded, quoted IPv6 with a port",
       "2001:db8:ff:1::5",
       {R"(for="[2001:db8::7]:4711")"},
       FORWARDED,
       "2001:db8::7"},
      {"Forwarded, several elements and a case of its own",
       "10.1.2.3",
       {"for=192.0.2.66, For=203.0.113.7;proto=http"},
       FORWARDED,
       "203.0.113.7"},
      {"Forwarded, a comma inside quotes",
       "10.1.2.3",
       {R"(for=203.0.113.7;host="a,b")"},
       FORWARDED,
       "203.0.113.7"},
      {"Forwarded, unknown", "10.1.2.3", {"for=unknown"}, FORWARDED, "10.1.2.3"},
      {"Forwarded, obfuscated", "10.1.2.3", {"for=_hidden"}, FORWARDED, "10.1.2.3"},
      {"Forwarded, an element without for", "10.1.2.3", {"proto=https"}, FORWARDED, "10.1.2.3"},
      {"Forwarded from an untrusted peer",
       "198.51.100.9",
       {"for=203.0.113.7"},
       FORWARDED,
       "198.51.100.9"},
      {"a zone is no client address", "10.1.2.3", {"fe80::1%eth0"}, XFF, "10.1.2.3"},
  };
  // Addresses are compared, not texts, and an IPv4 address never equals its IPv6-mapped form. The
  // "IPv4 written as IPv6" case therefore also proves that the answer is turned back into plain
  // IPv4.
  for (const Case& one : cases) {
    EXPECT_EQ(client_address(ip::make_address(one.peer), one.lines, one.header, trusted),
              ip::make_address(one.client))
        << one.name;
  }
}

TEST(ClientAddress, RangesAndHeaderNames) {
  struct Range {
    const char* text;
    const char* inside;
    const char* outside;
  };
  // Each range is tried with an address inside it and one outside. A text without a prefix covers
  // that single address, and an IPv6-mapped IPv4 address is matched against IPv4 ranges as the
  // address it carries.
  const Range good[] = {
      {"192.0.2.7", "192.0.2.7", "192.0.2.8"},
      {"10.0.0.0/8", "10.255.1.1", "11.0.0.1"},
      {"10.1.2.3/8", "10.9.9.9", "11.0.0.1"},  // bits past the prefix are ignored
      {"0.0.0.0/0", "203.0.113.7", "::1"},     // every IPv4 address, no IPv6 one
      {"2001:db8::/32", "2001:db8:1::1", "2001:db9::1"},
      {"::1", "::1", "::2"},
      {"10.0.0.0/8", "::ffff:10.0.0.1", "::ffff:11.0.0.1"},
  };
  for (const Range& range : good) {
    const std::optional<AddressRange> parsed = parse_address_range(range.text);
    // Must be an ASSERT, since the lines below dereference the result.
    ASSERT_TRUE(parsed) << range.text;
    EXPECT_TRUE(parsed->contains(ip::make_address(range.inside))) << range.text;
    EXPECT_FALSE(parsed->contains(ip::make_address(range.outside))) << range.text;
  }
  // Prefixes one past the longest, 32 bits for IPv4 and 128 for IPv6, a missing or non-numeric
  // prefix, a second slash, and a host name. Brackets are accepted in a header but not in a range.
  for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "proxy.lan",
                          "10.0.0.0/8/8", "[::1]"}) {
    EXPECT_FALSE(parse_address_range(bad)) << bad;
  }
  // Letter case does not matter in the header's name, and a header other than these two is refused
  // rather than replaced by a default.
  EXPECT_EQ(parse_proxy_header("x-forwarded-for"), ProxyHeader::x_forwarded_for);
  EXPECT_EQ(parse_proxy_header("FORWARDED"), ProxyHeader::forwarded);
  EXPECT_EQ(parse_proxy_header("X-Real-IP"), std::nullopt);
}

}  // namespace
}  // namespace vornapp_server
