// The drain (SIGUSR1) with telnet and SSH callers in the middle of their sessions: /healthz
// turns to 503 "draining" and no new caller is taken, while every open session goes on as
// before until its caller leaves; then the server ends by itself, with no session cut. And
// what /healthz and the metrics make of a balancer's checks and a full server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "callers/support/caller_server.h"
#include "callers/support/raw_caller.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/splash_prompt.h"

namespace vornapp_server::callers {
namespace {

using vornapp::e2e::PtySession;
using vornapp::e2e::SessionOptions;

// The status line and body of GET `path` on 127.0.0.1:`port`, or "" if there is no answer.
std::string http_get(int port, const std::string& path) {
  const int socket = connection_from(port, "127.0.0.1");
  if (socket < 0) return "";
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: metrics\r\n\r\n";
  if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    ::close(socket);
    return "";
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(socket, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(socket);
  const std::size_t status_end = answer.find("\r\n");
  const std::size_t body = answer.find("\r\n\r\n");
  if (status_end == std::string::npos || body == std::string::npos) return "";
  return answer.substr(0, status_end) + " " + answer.substr(body + 4);
}

TEST(Drain, OpenSessionsRunToTheirEndAndNoNewCallerIsTaken) {
  CallerServer server({"--metrics", "127.0.0.1:0"});
  const std::optional<std::vector<std::string>> metrics =
      server.wait_for_log(std::regex(R"(metrics on 127\.0\.0\.1:(\d+))"));
  ASSERT_TRUE(metrics);
  const int metrics_port = std::stoi((*metrics)[1]);
  EXPECT_EQ(http_get(metrics_port, "/healthz"), "HTTP/1.1 200 OK ok\n");

  std::vector<std::unique_ptr<RawCaller>> telnet;
  for (int at = 0; at < 5; ++at) {
    telnet.push_back(std::make_unique<RawCaller>(server.telnet_port()));
    ASSERT_TRUE(telnet.back()->wait_until(
        [&] { return telnet.back()->screen().contains("Press Enter!"); }));
  }
  SessionOptions options;
  options.argv = {VORNAPP_SSH_CLIENT, "-tt"};
  for (const std::string& option : server.ssh_options()) options.argv.push_back(option);
  options.argv.emplace_back("caller@127.0.0.1");
  PtySession ssh(options);
  ASSERT_TRUE(vornapp::e2e::wait_for_title_prompt(ssh));

  ASSERT_EQ(::kill(server.pid(), SIGUSR1), 0);
  EXPECT_TRUE(server.wait_for_log(std::regex("draining: 6 sessions open")));
  EXPECT_EQ(http_get(metrics_port, "/healthz"), "HTTP/1.1 503 Service Unavailable draining\n");
  EXPECT_LT(connection_from(server.telnet_port(), "127.0.0.2"), 0);
  EXPECT_LT(connection_from(server.ssh_port(), "127.0.0.2"), 0);

  // Each session goes on, and ends only as its caller leaves.
  for (std::unique_ptr<RawCaller>& caller : telnet) {
    ASSERT_TRUE(caller->send("\r"));
    EXPECT_TRUE(
        caller->wait_until([&] { return caller->screen().contains("Courier Application"); }));
  }
  ssh.send("\r");
  EXPECT_TRUE(ssh.wait_until([&] { return ssh.screen().contains("Courier Application"); }));
  while (!telnet.empty()) {
    telnet.pop_back();
    EXPECT_TRUE(server.wait_for_log_count(std::regex("telnet session \\d+ end: caller left"),
                                          5 - telnet.size()));
  }
  EXPECT_TRUE(process_running(server.pid()));
  ssh.send_signal(SIGKILL);
  EXPECT_TRUE(ssh.wait_exit());
  EXPECT_TRUE(server.wait_for_log(std::regex("drained: every session has ended")));
  EXPECT_TRUE(eventually([&] { return !process_running(server.pid()); }));
  EXPECT_EQ(server.log().find("server stopping"), std::string::npos) << server.log();
  EXPECT_TRUE(server.stop()) << server.log();
}

// A balancer's TCP checks (connect and go; read SSH's banner and go) are counted, never
// logged; /healthz is 503 "full" while no place is left.
TEST(Health, ProbesAreCountedAndAFullServerSaysSo) {
  CallerServer server({"--metrics", "127.0.0.1:0", "--max-sessions", "1"});
  const std::optional<std::vector<std::string>> metrics =
      server.wait_for_log(std::regex(R"(metrics on 127\.0\.0\.1:(\d+))"));
  ASSERT_TRUE(metrics);
  const int metrics_port = std::stoi((*metrics)[1]);
  for (const int port : {server.telnet_port(), server.ssh_port()}) {
    const int probe = connection_from(port, "127.0.0.5");
    ASSERT_GE(probe, 0);
    ::close(probe);
  }
  {
    RawCaller banner_reader(server.ssh_port(), "127.0.0.5");
    EXPECT_TRUE(banner_reader.wait_until(
        [&] { return banner_reader.received().find("\r\n") != std::string::npos; }));
    EXPECT_TRUE(banner_reader.received().starts_with("SSH-2.0-"));
  }
  EXPECT_TRUE(eventually([&] {
    const std::string text = http_get(metrics_port, "/metrics");
    return text.find("vornapp_probes_total{listener=\"telnet\"} 1\n") != std::string::npos &&
           text.find("vornapp_probes_total{listener=\"ssh\"} 2\n") != std::string::npos;
  })) << http_get(metrics_port, "/metrics");
  EXPECT_EQ(http_get(metrics_port, "/healthz"), "HTTP/1.1 200 OK ok\n");

  RawCaller caller(server.telnet_port());
  ASSERT_TRUE(caller.wait_until([&] { return caller.screen().contains("Press Enter!"); }));
  EXPECT_EQ(http_get(metrics_port, "/healthz"), "HTTP/1.1 503 Service Unavailable full\n");
  EXPECT_EQ(server.log().find("127.0.0.5"), std::string::npos) << server.log();
  EXPECT_TRUE(server.stop()) << server.log();
}

}  // namespace
}  // namespace vornapp_server::callers
