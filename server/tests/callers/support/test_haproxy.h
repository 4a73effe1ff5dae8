#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vornapp_server::callers {

// One server behind the balancer: its telnet, SSH and metrics ports.
struct BalancedServer {
  int telnet_port;
  int ssh_port;
  int metrics_port;
};

// Debian's HAProxy on loopback in front of test servers, from the tree's configuration
// (server/deploy/haproxy.cfg) with only its addresses replaced and each of `settings`
// (a text of the file and what it becomes) applied; it runs in the foreground from a folder
// of its own and is stopped with the test. CTest passes its path in VORNAPP_HAPROXY.
class TestHaproxy {
 public:
  TestHaproxy(const std::vector<BalancedServer>& servers,
              const std::vector<std::pair<std::string, std::string>>& settings = {});
  ~TestHaproxy();
  TestHaproxy(const TestHaproxy&) = delete;
  TestHaproxy& operator=(const TestHaproxy&) = delete;

  // Whether Debian's haproxy is there to run.
  static bool installed();

  int telnet_port() const { return telnet_port_; }
  int ssh_port() const { return ssh_port_; }

 private:
  std::filesystem::path root_;
  pid_t pid_ = -1;
  int telnet_port_ = 0;
  int ssh_port_ = 0;
};

// A loopback port that was free a moment ago.
int free_port();

}  // namespace vornapp_server::callers
