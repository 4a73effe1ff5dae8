// Telnet and SSH behind a TCP balancer that sends the PROXY protocol, played on loopback by
// raw connections that write the header themselves: the header's caller is the caller for
// the caps, the log and SSH_CONNECTION; a header from an untrusted address, a broken one,
// one where none belongs or none where one does ends its connection before any program
// sees a byte; a connection that says nothing and goes is only counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "callers/support/caller_server.h"
#include "callers/support/raw_caller.h"

namespace vornapp_server::callers {
namespace {

// A version 2 header for TCP over IPv4 from 203.0.113.`last`:40000 to 198.51.100.1:23.
std::string v2_header(unsigned char last) {
  std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
  header += std::string("\x21\x11\x00\x0c", 4);
  header += std::string("\xcb\x00\x71", 3) + static_cast<char>(last);
  header += std::string("\xc6\x33\x64\x01", 4);
  header += std::string("\x9c\x40\x00\x17", 4);
  return header;
}

bool shows(RawCaller& caller, const char* text) {
  return caller.wait_until([&] { return caller.screen().contains(text); });
}

std::string environment_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> proxy_arguments() {
  return {"--proxy-protocol", "telnet,ssh", "--trust-proxy", "127.0.0.1"};
}

TEST(ProxyProtocol, TheHeadersCallerIsTheCallerForEverything) {
  CallerServer server(proxy_arguments(), /*address_caps=*/true);
  // Version 1 and version 2, each with the program's first bytes right behind the header.
  RawCaller first(server.telnet_port());
  ASSERT_TRUE(first.send("PROXY TCP4 203.0.113.9 198.51.100.1 40001 23\r\n"));
  ASSERT_TRUE(shows(first, "Press Enter!"));
  EXPECT_TRUE(server.wait_for_log(std::regex(R"(203\.0\.113\.9 telnet session \d+ start)")));
  std::vector<std::unique_ptr<RawCaller>> from_seven;
  for (int at = 0; at < 4; ++at) {
    from_seven.push_back(std::make_unique<RawCaller>(server.telnet_port()));
    ASSERT_TRUE(from_seven.back()->send(v2_header(7)));
    ASSERT_TRUE(shows(*from_seven.back(), "Press Enter!"));
  }
  // The fifth from 203.0.113.7 is past its address's cap; the balancer's own address is not.
  RawCaller fifth(server.telnet_port());
  ASSERT_TRUE(fifth.send(v2_header(7)));
  EXPECT_TRUE(fifth.wait_closed());
  EXPECT_TRUE(fifth.screen().contains("Too many sessions are open from your address"));
  EXPECT_TRUE(server.wait_for_log(
      std::regex(R"(203\.0\.113\.7 refused a telnet session: its address has 4 sessions open)")));
  bool named = false;
  for (const pid_t program : server.session_processes()) {
    named = named || environment_of(program).find(
                         "SSH_CONNECTION=203.0.113.7 40000 198.51.100.1 23") != std::string::npos;
  }
  EXPECT_TRUE(named) << "no program has the header's SSH_CONNECTION";
  EXPECT_EQ(server.log().find("127.0.0.1 telnet session"), std::string::npos) << server.log();
  EXPECT_TRUE(server.stop()) << server.log();
}

// The page's listener behind a TCP balancer: the header's caller is the request's client
// (here in the log line of a refused upgrade), the request right behind the header is served.
TEST(ProxyProtocol, ThePagesListenerTakesItToo) {
  CallerServer server(
      {"--listen", "127.0.0.1:0", "--proxy-protocol", "web", "--trust-proxy", "127.0.0.1"});
  const auto web = server.wait_for_log(std::regex(R"(listening on 127\.0\.0\.1:(\d+))"));
  ASSERT_TRUE(web);
  RawCaller page(std::stoi((*web)[1]));
  ASSERT_TRUE(page.send(v2_header(7) +
                        "GET /ws HTTP/1.1\r\nHost: apply.example.org\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nOrigin: http://elsewhere.example\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n"));
  EXPECT_TRUE(
      page.wait_until([&] { return page.received().find("\r\n\r\n") != std::string::npos; }));
  EXPECT_TRUE(page.received().starts_with("HTTP/1.1 403")) << page.received();
  EXPECT_TRUE(
      server.wait_for_log(std::regex(R"(203\.0\.113\.7 refused a session: origin not allowed)")));
  EXPECT_TRUE(server.stop()) << server.log();
}

// Each connection that must end at once: where from, to which port, what it sends, and the
// reason the log gives.
struct Refused {
  const char* name;
  const char* from;
  bool ssh;
  std::string bytes;
  const char* reason;
};

TEST(ProxyProtocol, EveryWrongHeaderEndsItsConnectionBeforeAnyProgram) {
  CallerServer server(proxy_arguments());
  const std::vector<Refused> cases = {
      {"no header from the balancer", "127.0.0.1", false, "\xff\xfd\x18",
       "no PROXY header from a trusted balancer"},
      {"a malformed header", "127.0.0.1", true, "PROXY TCP4 203.0.113.7 x 1 2\r\n",
       "a malformed PROXY header"},
      // Left so until the header's time passes.
      {"a header cut short", "127.0.0.1", false, "PROXY TCP4 203.0.1",
       "its PROXY header cut short"},
      {"a header from an untrusted address", "127.0.0.2", false, v2_header(7),
       "a PROXY header from an address not trusted"},
  };
  for (const Refused& one : cases) {
    SCOPED_TRACE(one.name);
    RawCaller caller(one.ssh ? server.ssh_port() : server.telnet_port(), one.from);
    ASSERT_TRUE(caller.send(one.bytes));
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(caller.received(), "");
    EXPECT_TRUE(server.wait_for_log(
        std::regex(std::string("refused an? (telnet|ssh) connection: ") + one.reason)));
  }
  EXPECT_EQ(server.log().find(" session 1 start"), std::string::npos) << server.log();
  EXPECT_TRUE(server.stop()) << server.log();
}

// A header on a listener that takes none reaches no program either, and a probe that only
// connects leaves nothing in the log.
TEST(ProxyProtocol, AHeaderWhereNoneBelongsAndAProbe) {
  CallerServer server;
  for (const std::string& header :
       {std::string("PROXY TCP4 203.0.113.7 198.51.100.1 1 23\r\n"), v2_header(7)}) {
    RawCaller caller(server.telnet_port());
    ASSERT_TRUE(caller.send(header));
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_EQ(caller.received(), "");
  }
  EXPECT_TRUE(server.wait_for_log(
      std::regex("refused a telnet connection: a PROXY header on a listener that takes none")));
  const int probe = connection_from(server.ssh_port(), "127.0.0.3");
  ASSERT_GE(probe, 0);
  ::close(probe);
  RawCaller after(server.telnet_port());
  EXPECT_TRUE(shows(after, "Press Enter!"));
  EXPECT_EQ(server.log().find("127.0.0.3"), std::string::npos) << server.log();
  EXPECT_TRUE(server.stop()) << server.log();
}

}  // namespace
}  // namespace vornapp_server::callers
