// Two servers behind Debian's HAProxy, configured from server/deploy/haproxy.cfg (the PROXY
// protocol's version 2 to each, health checks on /healthz, redispatch, the stick table),
// on loopback: telnet and SSH callers from three addresses are each counted as themselves,
// logged as themselves, and meet one host key whichever server takes them; a server drained
// under load cuts no session and refuses no caller, the balancer moving new ones on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "callers/support/caller_server.h"
#include "callers/support/raw_caller.h"
#include "callers/support/test_haproxy.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/splash_prompt.h"

namespace vornapp_server::callers {
namespace {

namespace fs = std::filesystem;
using vornapp::e2e::PtySession;
using vornapp::e2e::SessionOptions;

constexpr const char* CALLERS[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

std::string read_whole(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int metrics_port_of(const CallerServer& server) {
  const auto metrics = server.wait_for_log(std::regex(R"(metrics on 127\.0\.0\.1:(\d+))"));
  return metrics ? std::stoi((*metrics)[1]) : 0;
}

bool shows(RawCaller& caller, const char* text) {
  return caller.wait_until([&] { return caller.screen().contains(text); });
}

// Two servers sharing one host key file, each taking the PROXY header from the balancer on
// loopback, and HAProxy in front of them.
class Farm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestHaproxy::installed()) GTEST_SKIP() << "Debian's haproxy is not installed";
    char name[] = "/tmp/vornapp-farm-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    shared_ = name;
    give_to_server(shared_);
    const std::vector<std::string> arguments = {
        "--proxy-protocol", "telnet,ssh",
        "--trust-proxy",    "127.0.0.1",
        "--metrics",        "127.0.0.1:0",
        "--host-key",       (shared_ / "ssh_host_ed25519_key").string()};
    for (int at = 0; at < 2; ++at) {
      servers_.push_back(std::make_unique<CallerServer>(arguments, /*address_caps=*/true));
      ASSERT_TRUE(servers_.back()->wait_for_log(std::regex("SSH host key")));
    }
  }

  void TearDown() override {
    haproxy_.reset();
    for (const auto& server : servers_) EXPECT_TRUE(server->stop()) << server->log();
    servers_.clear();
    std::error_code ignored;
    fs::remove_all(shared_, ignored);
  }

  void start_haproxy(const std::vector<std::pair<std::string, std::string>>& settings = {}) {
    std::vector<BalancedServer> balanced;
    for (const auto& server : servers_) {
      balanced.push_back({server->telnet_port(), server->ssh_port(), metrics_port_of(*server)});
    }
    haproxy_ = std::make_unique<TestHaproxy>(balanced, settings);
    std::ofstream(shared_ / "known_hosts") << "[127.0.0.1]:" << haproxy_->ssh_port() << " "
                                           << read_whole(shared_ / "ssh_host_ed25519_key.pub");
  }

  // OpenSSH through the balancer from `from`, knowing only the farm's one key.
  std::unique_ptr<PtySession> ssh_caller(const char* from) const {
    SessionOptions options;
    options.argv = {VORNAPP_SSH_CLIENT,
                    "-tt",
                    "-b",
                    from,
                    "-F",
                    "/dev/null",
                    "-o",
                    "UserKnownHostsFile=" + (shared_ / "known_hosts").string(),
                    "-o",
                    "GlobalKnownHostsFile=/dev/null",
                    "-o",
                    "StrictHostKeyChecking=yes",
                    "-o",
                    "BatchMode=yes",
                    "-o",
                    "IdentityAgent=none",
                    "-p",
                    std::to_string(haproxy_->ssh_port()),
                    "caller@127.0.0.1"};
    return std::make_unique<PtySession>(options);
  }

  std::string logs() const {
    std::string all;
    for (const auto& server : servers_) all += server->log();
    return all;
  }

  fs::path shared_;
  std::vector<std::unique_ptr<CallerServer>> servers_;
  std::unique_ptr<TestHaproxy> haproxy_;
};

// Twelve callers, four from each of three addresses (two by telnet, two by SSH), spread over
// both servers; the stick table lets each address hold four connections over the farm, so a
// fifth from each is refused by the balancer while the others keep theirs.
TEST_F(Farm, EachCallerIsCountedAndLoggedAsItselfAndMeetsOneHostKey) {
  start_haproxy({{"sc0_conn_cur gt 16", "sc0_conn_cur gt 4"}});
  std::vector<std::unique_ptr<RawCaller>> telnet;
  std::vector<std::unique_ptr<PtySession>> ssh;
  for (const char* from : CALLERS) {
    for (int at = 0; at < 2; ++at) {
      telnet.push_back(std::make_unique<RawCaller>(haproxy_->telnet_port(), from));
      ASSERT_TRUE(shows(*telnet.back(), "Press Enter!")) << from;
      ssh.push_back(ssh_caller(from));
      ASSERT_TRUE(vornapp::e2e::wait_for_title_prompt(*ssh.back())) << ssh.back()->output();
    }
  }
  for (const auto& caller : ssh) {
    EXPECT_EQ(caller->output().find("WARNING"), std::string::npos) << caller->output();
  }
  for (const char* from : CALLERS) {
    RawCaller fifth(haproxy_->telnet_port(), from);
    EXPECT_TRUE(fifth.wait_closed()) << from;
    EXPECT_EQ(fifth.received(), "") << from;
  }
  // Each server has callers of both kinds; every session line names its caller, none the
  // balancer; each program's SSH_CONNECTION names its caller.
  for (const auto& server : servers_) {
    EXPECT_TRUE(server->wait_for_log(std::regex(R"(127\.0\.0\.[234] telnet session \d+ start)")));
    EXPECT_TRUE(server->wait_for_log(std::regex(R"(127\.0\.0\.[234] ssh session \d+ start)")));
    for (const pid_t program : server->session_processes()) {
      const std::string environment = read_whole("/proc/" + std::to_string(program) + "/environ");
      EXPECT_TRUE(std::regex_search(environment, std::regex(R"(SSH_CONNECTION=127\.0\.0\.[234] )")))
          << program;
    }
  }
  const std::string all = logs();
  const std::regex session_start(R"(127\.0\.0\.[234] \w+ session \d+ start)");
  EXPECT_EQ(std::distance(std::sregex_iterator(all.begin(), all.end(), session_start),
                          std::sregex_iterator()),
            12)
      << all;
  EXPECT_EQ(all.find("127.0.0.1 telnet session"), std::string::npos) << all;
  EXPECT_EQ(all.find("127.0.0.1 ssh session"), std::string::npos) << all;
  EXPECT_EQ(all.find("refused"), std::string::npos) << all;
}

// One server drained with callers in their sessions on both: none of them is cut off, every
// new caller (before and after the balancer marks it down) gets the other, and the drained
// one stops by itself once its last caller has gone.
TEST_F(Farm, ADrainUnderLoadCutsNoSessionAndRefusesNoCaller) {
  start_haproxy();
  std::vector<std::unique_ptr<RawCaller>> callers;
  for (int at = 0; at < 6; ++at) {
    callers.push_back(std::make_unique<RawCaller>(haproxy_->telnet_port(), CALLERS[at % 3]));
    ASSERT_TRUE(shows(*callers.back(), "Press Enter!"));
  }
  CallerServer& drained = *servers_[0];
  const std::regex started(R"(telnet session \d+ start)");
  ASSERT_TRUE(drained.wait_for_log(started));
  ASSERT_EQ(::kill(drained.pid(), SIGUSR1), 0);
  ASSERT_TRUE(drained.wait_for_log(std::regex("draining: \\d+ sessions open")));
  // New callers at once, and over the next checks: each one served, by the other server.
  for (int at = 0; at < 6; ++at) {
    callers.push_back(std::make_unique<RawCaller>(haproxy_->telnet_port(), CALLERS[at % 3]));
    EXPECT_TRUE(shows(*callers.back(), "Press Enter!")) << at;
  }
  // Every caller's session goes on.
  for (const auto& caller : callers) {
    ASSERT_TRUE(caller->send("\r"));
    EXPECT_TRUE(shows(*caller, "Courier Application"));
  }
  callers.clear();
  EXPECT_TRUE(drained.wait_for_log(std::regex("drained: every session has ended")));
  EXPECT_TRUE(eventually([&] { return !process_running(drained.pid()); }));
  const std::string all = logs();
  EXPECT_EQ(all.find("server stopping"), std::string::npos) << all;
  EXPECT_EQ(all.find("refused"), std::string::npos) << all;
}

}  // namespace
}  // namespace vornapp_server::callers
