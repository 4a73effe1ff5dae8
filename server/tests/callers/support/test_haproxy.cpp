/*
 * Runs a real HAProxy process in front of test servers. The constructor takes the deployed
 * configuration as text, rewrites it step by step through replace(), writes it to a temporary
 * folder and forks a child that executes HAProxy on it. It returns only once both frontends accept
 * a connection, so a test can call the two ports straight away. The destructor ends the process
 * and removes the folder.
 */
#include "callers/support/test_haproxy.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "callers/support/caller_server.h"
#include "callers/support/raw_caller.h"

namespace vornapp_server::callers {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, so a missing configuration shows up at the
// first replace(), as one without "maxconn".
std::string read_whole(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void replace(std::string& text, const std::regex& pattern, const std::string& with,
             const char* what) {
  // regex_replace returns the text unchanged when nothing matches, so without this check a
  // reworded configuration would run with its deployed addresses or limits.
  if (!std::regex_search(text, pattern)) {
    throw std::runtime_error(std::string("the HAProxy configuration has no ") + what);
  }
  text = std::regex_replace(text, pattern, with);
}

// Each backend's server lines, for the servers' ports of that way in.
std::string servers_of(const std::vector<BalancedServer>& servers, bool ssh) {
  std::string lines;
  for (std::size_t at = 0; at < servers.size(); ++at) {
    const BalancedServer& server = servers[at];
    lines += "    server app" + std::to_string(at + 1) +
             " 127.0.0.1:" + std::to_string(ssh ? server.ssh_port : server.telnet_port) + " port " +
             std::to_string(server.metrics_port) + "\n";
  }
  return lines;
}

}  // namespace

// The address asks for port 0, so the kernel picks a free one and getsockname() tells which. The
// port is not reserved once the probe is closed.
int free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(probe);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

bool TestHaproxy::installed() {
  return std::string(VORNAPP_HAPROXY).find('/') != std::string::npos &&
         ::access(VORNAPP_HAPROXY, X_OK) == 0;
}

TestHaproxy::TestHaproxy(const std::vector<BalancedServer>& servers,
                         const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string text = read_whole(fs::path(VORNAPP_SOURCE_DIR) / "server/deploy/haproxy.cfg");
  telnet_port_ = free_port();
  ssh_port_ = free_port();
  // Within the test's limit of open files (HAProxy asks for two a connection).
  replace(text, std::regex(R"(maxconn \d+)"), "maxconn 1000", "maxconn");
  // No syslog here: HAProxy's log is not the test's.
  replace(text, std::regex(R"(\n\s*log /dev/log[^\n]*)"), "", "log line");
  replace(text, std::regex(R"((frontend telnet\n\s*)bind [^\n]*)"),
          "$1bind 127.0.0.1:" + std::to_string(telnet_port_), "telnet frontend");
  replace(text, std::regex(R"((frontend ssh\n\s*)bind [^\n]*)"),
          "$1bind 127.0.0.1:" + std::to_string(ssh_port_), "ssh frontend");
  // The metrics port is each server's own here, not one for all.
  replace(text, std::regex(R"( check port \d+)"), " check", "check port");
  // The first group keeps the backend's lines up to its first server line, and the whole run of
  // server lines after it gives way to the test's own, however many there were.
  replace(text, std::regex(R"((backend vornapp_telnet\n(?:[^\n]+\n)*?)(?:\s*server [^\n]*\n)+)"),
          "$1" + servers_of(servers, false), "telnet servers");
  replace(text, std::regex(R"((backend vornapp_ssh\n(?:[^\n]+\n)*?)(?:\s*server [^\n]*\n?)+)"),
          "$1" + servers_of(servers, true), "ssh servers");
  for (const auto& [from, to] : settings) {
    // Escaping makes `from` literal text: "a.b" becomes "a\.b". In `to`, "$" keeps its
    // regex_replace meaning. These run last, so `from` must match the text as rewritten above,
    // such as "maxconn 1000".
    replace(text,
            std::regex(std::regex_replace(from, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)")),
            to, from.c_str());
  }

  std::string name = (fs::temp_directory_path() / "vornapp-haproxy-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = name;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child reads it.
  std::ofstream(root_ / "haproxy.cfg") << text;
  pid_ = ::fork();
  // With -db HAProxy stays in the foreground, so pid_ is the process to signal later. If it cannot
  // be executed, _exit() ends the child without running the test's exit handlers.
  if (pid_ == 0) {
    const std::string configuration = (root_ / "haproxy.cfg").string();
    // Its notices and warnings (a server marked down) in its folder, not among the test's.
    const int log = ::open((root_ / "haproxy.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    ::execl(VORNAPP_HAPROXY, "haproxy", "-db", "-f", configuration.c_str(), nullptr);
    ::_exit(127);
  }
  // Up once both frontends accept.
  const bool up = eventually([&] {
    for (const int port : {telnet_port_, ssh_port_}) {
      const int probe = connection_from(port, "127.0.0.9");
      if (probe < 0) return false;
      ::close(probe);
    }
    return true;
  });
  if (!up) {
    this->~TestHaproxy();
    throw std::runtime_error("HAProxy did not start:\n" + text);
  }
}

TestHaproxy::~TestHaproxy() {
  // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // With an error code remove_all() reports a file system failure instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

}  // namespace vornapp_server::callers
