#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vornapp_server::callers {

using Milliseconds = std::chrono::milliseconds;

// Long enough for a loaded machine running the server and the program under the sanitizers.
inline constexpr Milliseconds WAIT{30'000};

// The built vornapp-server for a test, listening for telnet and SSH (and, when asked, the
// web page) on free loopback ports, with a folder of its own for the operator's files, the
// inbox, the sessions and the state (the SSH host key). Its log (standard error) is read
// as it comes. Run as root, the server is started with --user for an unprivileged user
// (test_user()), whose the folder then is. Every test's callers come from loopback, so the
// caps per client address are lifted unless `address_caps` asks for the server's own.
class CallerServer {
 public:
  explicit CallerServer(const std::vector<std::string>& extra_arguments = {},
                        bool address_caps = false);
  ~CallerServer();
  CallerServer(const CallerServer&) = delete;
  CallerServer& operator=(const CallerServer&) = delete;

  int telnet_port() const { return telnet_port_; }
  int ssh_port() const { return ssh_port_; }
  const std::filesystem::path& root() const { return root_; }

  std::string log() const;
  // Waits until the log matches `pattern`; the match and its groups, or none after `timeout`.
  std::optional<std::vector<std::string>> wait_for_log(const std::regex& pattern,
                                                       Milliseconds timeout = WAIT) const;
  // Waits until the log matches `pattern` `count` times.
  bool wait_for_log_count(const std::regex& pattern, std::size_t count,
                          Milliseconds timeout = WAIT) const;

  std::vector<std::string> inbox_files() const;
  std::string inbox_file(const std::string& name) const;
  std::vector<std::string> session_directories() const;
  // The processes whose working directory lies in the sessions folder: the programs.
  std::vector<pid_t> session_processes() const;

  // For OpenSSH: the known-hosts file naming the server's key, and the options that use it
  // (no other configuration, no agent, no prompt).
  std::vector<std::string> ssh_options() const;
  // For PuTTY: the host key's fingerprint.
  std::string host_key_fingerprint() const;

  // SIGTERM, then waits for the server's end: true if it exited 0 and left no session
  // directory behind.
  bool stop();
  pid_t pid() const { return pid_; }

 private:
  void read_log(int descriptor);

  std::filesystem::path root_;
  pid_t pid_ = -1;
  int telnet_port_ = 0;
  int ssh_port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable log_grew_;
  std::string log_;
  std::thread reader_;
  bool stopped_ = false;
};

// Waits until `condition` holds, looking every 20 ms; for what the file system shows (a
// directory removed, a process gone), which no descriptor tells.
bool eventually(const std::function<bool()>& condition, Milliseconds timeout = WAIT);

bool process_running(pid_t pid);

// The unprivileged user the server drops to when the tests run as root:
// VORNAPP_TEST_USER, else "nobody".
std::string test_user();
// Makes `path` and everything in it test_user()'s when the tests run as root.
void give_to_server(const std::filesystem::path& path);

}  // namespace vornapp_server::callers
