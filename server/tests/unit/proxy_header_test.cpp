/*
 * Checks the PROXY protocol parser against one table of good and bad headers, in the text form
 * (version 1) and the binary one (version 2). cases() builds the table with the small byte and
 * endpoint helpers. One test feeds each input in two parts, cut at every position; another feeds
 * the good headers only as many bytes as the parser asks for. A case that ends done is compared by
 * its connection, a failed one by its fault. The last test covers the separate check that judges
 * from the first bytes alone.
 */
#include "server/proxy_protocol/proxy_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornapp_server {
namespace {

using State = ProxyHeaderParser::State;

// The view of a literal ends at its first NUL, so this suits the text headers; the version 2
// signature holds a zero byte and is built from numbers instead.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The command byte carries the version in its high half and the command in its low half: 0x21 is
// version 2, command 1. Wrong halves can be passed on purpose, as 0x11 and 0x22 are below.
std::vector<std::uint8_t> v2(std::uint8_t command, std::uint8_t family,
                             const std::vector<std::uint8_t>& variable) {
  std::vector<std::uint8_t> header(ProxyHeaderParser::V2_SIGNATURE.begin(),
                                   ProxyHeaderParser::V2_SIGNATURE.end());
  header.push_back(command);
  header.push_back(family);
  // The length goes high byte first and counts only what follows the 16 fixed bytes: 216 bytes
  // give 0x00, 0xD8.
  header.push_back(static_cast<std::uint8_t>(variable.size() >> 8));
  header.push_back(static_cast<std::uint8_t>(variable.size() & 0xFF));
  header.insert(header.end(), variable.begin(), variable.end());
  return header;
}

ProxiedEndpoint v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                   std::uint16_t port) {
  return {.v6 = false, .address = {a, b, c, d}, .port = port};
}

ProxiedEndpoint v6(std::uint8_t last, std::uint16_t port) {
  ProxiedEndpoint endpoint{.v6 = true, .port = port};
  // Assigning the list zeroes the bytes it does not name, so the last byte has to be set after it.
  // v6(7, 40000) is 2001:db8::7, port 40000.
  endpoint.address = {0x20, 0x01, 0x0d, 0xb8};
  endpoint.address[15] = last;
  return endpoint;
}

// Only one of the last two fields is read for a case: connection when the state is done, fault
// when it is failed. The {} given as the fault of a good header is never compared.
struct Case {
  std::string name;
  std::vector<std::uint8_t> header;  // the header, or the bytes that fail
  State state;
  ProxyHeaderFault fault = ProxyHeaderFault::not_a_header;
  ProxiedConnection connection = {};
};

std::vector<Case> cases() {
  // Source address, destination address, then the two ports, high byte first: 0x9C40 is 40000 and
  // 0x0913 is 2323.
  const std::vector<std::uint8_t> tcp4 = {192, 0, 2, 7, 198, 51, 100, 1, 0x9C, 0x40, 0x09, 0x13};
  std::vector<std::uint8_t> tcp6(36, 0);
  // The 36 bytes are two addresses of 16 and two ports of 2, so the addresses start at 0 and 16;
  // both get the prefix 2001:db8.
  for (const std::size_t at : {0U, 16U}) {
    tcp6[at] = 0x20;
    tcp6[at + 1] = 0x01;
    tcp6[at + 2] = 0x0d;
    tcp6[at + 3] = 0xb8;
  }
  tcp6[15] = 7;
  tcp6[31] = 1;
  tcp6[32] = 0x9C;
  tcp6[33] = 0x40;
  tcp6[34] = 0x08;
  tcp6[35] = 0xAE;
  std::vector<std::uint8_t> tcp6_tlv = tcp6;
  // One type byte, a two-byte length of 2 and two bytes of value. They count in the header's
  // length, now 41, and must be taken without changing the connection.
  tcp6_tlv.insert(tcp6_tlv.end(), {0x04, 0x00, 0x02, 'a', 'b'});
  const ProxiedConnection v1_tcp4{1, v4(192, 0, 2, 7, 40000), v4(198, 51, 100, 1, 2323)};
  // Some rows sit right at a limit. "PROXY UNKNOWN " is 14 bytes, so 93 more make 107 with no line
  // end. An IPv4 block needs 12 bytes and gets 11. The row "v2 too long" announces 0x0201, or 513,
  // bytes and carries none, so the length alone must fail it.
  return {
      {"v1 TCP4",
       bytes("PROXY TCP4 192.0.2.7 198.51.100.1 40000 2323\r\n"),
       State::done,
       {},
       v1_tcp4},
      {"v1 TCP6",
       bytes("PROXY TCP6 2001:db8::7 2001:db8::1 40000 2222\r\n"),
       State::done,
       {},
       {1, v6(7, 40000), v6(1, 2222)}},
      {"v1 UNKNOWN", bytes("PROXY UNKNOWN\r\n"), State::done, {}, {1, {}, {}}},
      {"v1 UNKNOWN with addresses",
       bytes("PROXY UNKNOWN ff::1 ff::2 1 2\r\n"),
       State::done,
       {},
       {1, {}, {}}},
      {"v2 TCP4",
       v2(0x21, 0x11, tcp4),
       State::done,
       {},
       {2, v4(192, 0, 2, 7, 40000), v4(198, 51, 100, 1, 2323)}},
      {"v2 TCP6 with a TLV",
       v2(0x21, 0x21, tcp6_tlv),
       State::done,
       {},
       {2, v6(7, 40000), v6(1, 2222)}},
      {"v2 LOCAL", v2(0x20, 0x00, {}), State::done, {}, {2, {}, {}}},
      {"v2 over a UNIX socket",
       v2(0x21, 0x31, std::vector<std::uint8_t>(216, 0)),
       State::done,
       {},
       {2, {}, {}}},
      {"telnet", {0xFF, 0xFB, 0x01}, State::failed, ProxyHeaderFault::not_a_header},
      {"SSH's banner", bytes("SSH-2.0-OpenSSH_9.2\r\n"), State::failed,
       ProxyHeaderFault::not_a_header},
      {"HTTP", bytes("POST / HTTP/1.1\r\n"), State::failed, ProxyHeaderFault::not_a_header},
      {"v1 lower case", bytes("proxy TCP4"), State::failed, ProxyHeaderFault::not_a_header},
      {"v1 UDP", bytes("PROXY UDP4 192.0.2.7 198.51.100.1 1 2\r\n"), State::failed,
       ProxyHeaderFault::malformed},
      {"v1 port too large", bytes("PROXY TCP4 192.0.2.7 198.51.100.1 65536 2\r\n"), State::failed,
       ProxyHeaderFault::malformed},
      {"v1 IPv6 as TCP4", bytes("PROXY TCP4 ::1 ::1 1 2\r\n"), State::failed,
       ProxyHeaderFault::malformed},
      {"v1 a word too many", bytes("PROXY TCP4 192.0.2.7 198.51.100.1 1 2 3\r\n"), State::failed,
       ProxyHeaderFault::malformed},
      {"v1 two spaces", bytes("PROXY TCP4 192.0.2.7  198.51.100.1 1 2\r\n"), State::failed,
       ProxyHeaderFault::malformed},
      {"v1 LF alone", bytes("PROXY TCP4 192.0.2.7 198.51.100.1 1 2\n"), State::failed,
       ProxyHeaderFault::malformed},
      {"v1 CR then a letter", bytes("PROXY UNKNOWN\rX"), State::failed,
       ProxyHeaderFault::malformed},
      {"v1 control byte", bytes("PROXY TCP4 \x01"), State::failed, ProxyHeaderFault::malformed},
      {"v1 no end in 107 bytes", bytes("PROXY UNKNOWN " + std::string(93, 'x')), State::failed,
       ProxyHeaderFault::malformed},
      {"v2 version 1", v2(0x11, 0x11, tcp4), State::failed, ProxyHeaderFault::malformed},
      {"v2 command 2", v2(0x22, 0x11, tcp4), State::failed, ProxyHeaderFault::malformed},
      {"v2 UDP", v2(0x21, 0x12, tcp4), State::failed, ProxyHeaderFault::malformed},
      {"v2 TCP4 cut short", v2(0x21, 0x11, std::vector<std::uint8_t>(11, 0)), State::failed,
       ProxyHeaderFault::malformed},
      {"v2 TCP6 cut short", v2(0x21, 0x21, tcp4), State::failed, ProxyHeaderFault::malformed},
      {"v2 too long",
       {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A, 0x21, 0x11, 0x02,
        0x01},
       State::failed,
       ProxyHeaderFault::malformed},
      {"v2 signature broken",
       {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0D},
       State::failed,
       ProxyHeaderFault::not_a_header},
  };
}

// Every case split in two at every byte, with the caller's own bytes behind it: the header
// is taken whole and nothing after it; a fault is found at the same byte however split.
TEST(ProxyHeader, SameAtEverySplit) {
  const std::vector<std::uint8_t> after = bytes("SSH-2.0-caller\r\n");
  for (const Case& one : cases()) {
    std::vector<std::uint8_t> input = one.header;
    input.insert(input.end(), after.begin(), after.end());
    // Both ends are included, so an empty first part and an empty second part are tried too.
    for (std::size_t split = 0; split <= input.size(); ++split) {
      SCOPED_TRACE(one.name + ", split at " + std::to_string(split));
      ProxyHeaderParser parser;
      const std::span<const std::uint8_t> all(input);
      std::size_t taken = parser.feed(all.first(split));
      // A smaller count means the parser stopped inside the first part, and feeding the second
      // would skip bytes. When the cut falls right at the header's end, the finished parser is fed
      // again and must take nothing.
      if (taken == split) taken += parser.feed(all.subspan(split));
      ASSERT_EQ(parser.state(), one.state);
      EXPECT_EQ(parser.wanted(), 0U);
      if (one.state == State::done) {
        EXPECT_EQ(taken, one.header.size());
        EXPECT_EQ(parser.connection(), one.connection);
      } else {
        // Only a bound: the fault may show before the last listed byte, but none of the caller's
        // bytes may be taken.
        EXPECT_LE(taken, one.header.size());
        EXPECT_EQ(parser.fault(), one.fault);
      }
    }
  }
}

// A reader that takes only what is wanted reads each header exactly, in few reads (version
// 2 in three at most), and waits at every prefix for more.
TEST(ProxyHeader, WantedIsExactlyTheRest) {
  for (const Case& one : cases()) {
    if (one.state != State::done) continue;
    SCOPED_TRACE(one.name);
    ProxyHeaderParser parser;
    std::size_t at = 0;
    int reads = 0;
    while (parser.state() == State::more) {
      const std::size_t wanted = parser.wanted();
      // Without this a parser that wants nothing while still in state more would loop forever.
      ASSERT_GT(wanted, 0U);
      // This also keeps the subspan below inside the header, since a span does not check its
      // range.
      ASSERT_LE(at + wanted, one.header.size()) << "would read past the header";
      ASSERT_EQ(parser.feed(std::span(one.header).subspan(at, wanted)), wanted);
      at += wanted;
      ++reads;
    }
    EXPECT_EQ(parser.state(), State::done);
    EXPECT_EQ(at, one.header.size());
    // Version 1 states no length in advance, so its number of reads is not limited here.
    if (one.connection.version == 2) {
      EXPECT_LE(reads, 3);
    }
  }
}

// A beginning shorter than the full signature counts as long as every byte so far agrees: "PRO"
// does, while "POST" departs at its second byte and "\r\nGET" at its third. No bytes at all count
// as no header.
TEST(ProxyHeader, WhatLooksLikeAHeader) {
  EXPECT_TRUE(begins_like_proxy_header(bytes("PROXY TCP4 1")));
  EXPECT_TRUE(begins_like_proxy_header(bytes("PRO")));
  // Only the start is judged: this header lacks the addresses its family calls for and still looks
  // like one.
  EXPECT_TRUE(begins_like_proxy_header(v2(0x21, 0x11, {})));
  EXPECT_TRUE(begins_like_proxy_header(bytes("\r\n\r\n")));
  EXPECT_FALSE(begins_like_proxy_header(bytes("POST / HTTP/1.1")));
  EXPECT_FALSE(begins_like_proxy_header(bytes("\r\nGET")));
  EXPECT_FALSE(begins_like_proxy_header(bytes("SSH-2.0-x")));
  EXPECT_FALSE(begins_like_proxy_header({}));
}

}  // namespace
}  // namespace vornapp_server
