/*
 * Runs a real server as a child process for a test, in a temporary folder holding its files,
 * inbox, sessions and state. The constructor lays out the folder, starts the server on ports the
 * kernel picks and learns them from its log. A reader thread copies the child's stderr into one
 * string guarded by a mutex, and the waiting calls sleep on a condition variable until that string
 * matches. stop() ends the child first and joins the reader after it, since the reader finishes
 * only when the pipe closes.
 */
#include "callers/support/caller_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vornapp_server::callers {

namespace fs = std::filesystem;

namespace {

// The rules file every test server has; the members' art comes from the tree's fixtures.
constexpr const char* RULES = "VORN RULES\r\n1. Be excellent.\r\n";

// A file that is missing or cannot be opened gives an empty string, which process_running() takes
// to mean that the process is gone.
std::string read_whole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

}  // namespace

CallerServer::CallerServer(const std::vector<std::string>& extra_arguments, bool address_caps) {
  // mkdtemp writes the folder's final name over the X's in place, so it needs a mutable buffer.
  std::string name = (fs::temp_directory_path() / "vornapp-callers-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = name;
  fs::create_directories(root_ / "files");
  fs::create_directories(root_ / "sessions");
  // The temporary stream closes at the end of the statement, so the rules are on disk before the
  // server starts.
  std::ofstream(root_ / "files/Vornrule.txt", std::ios::binary) << RULES;
  fs::copy_file(fs::path(VORNAPP_SOURCE_DIR) / "tests/fixtures/ansi/g1-iniq.ans",
                root_ / "files/members.ans");

  std::vector<std::string> arguments = {VORNAPP_SERVER,
                                        "--telnet",
                                        "127.0.0.1:0",
                                        "--ssh",
                                        "127.0.0.1:0",
                                        "--program",
                                        VORNAPP_PROGRAM,
                                        "--files",
                                        (root_ / "files").string(),
                                        "--inbox",
                                        (root_ / "inbox").string(),
                                        "--sessions",
                                        (root_ / "sessions").string(),
                                        "--state",
                                        (root_ / "state").string(),
                                        "--instance",
                                        "callers"};
  // After the files are made and before the server starts: a server started by root is told to run
  // as test_user(), which must own this folder to write in it.
  give_to_server(root_);
  if (::geteuid() == 0) arguments.insert(arguments.end(), {"--user", test_user()});
  if (!address_caps) {
    arguments.insert(arguments.end(),
                     {"--max-connections-per-address", "10000", "--max-sessions-per-address",
                      "1000", "--max-applications-per-address-hour", "100000"});
  }
  // These go after the defaults; the sandbox test passes a second --program this way and relies on
  // it replacing the first.
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  // The pointers lead into the strings of `arguments`, which must not change from here to execv.
  // Building them before the fork keeps allocation out of the child, where a lock held by another
  // thread would never be released.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int log_pipe[2];
  // Close-on-exec keeps the pipe out of other programs a test starts; a stray copy of the write
  // end would keep read_log() from seeing the end. The copy that dup2 makes on stderr does not
  // carry the flag, so the server keeps that one.
  if (::pipe2(log_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(log_pipe[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log_pipe[1]);
  // The descriptor is captured by value because log_pipe ends with the constructor; the thread
  // owns it and closes it.
  reader_ = std::thread([this, descriptor = log_pipe[0]] { read_log(descriptor); });

  const auto telnet = wait_for_log(std::regex(R"(listening for telnet on 127\.0\.0\.1:(\d+))"));
  const auto ssh = wait_for_log(std::regex(R"(listening for SSH on 127\.0\.0\.1:(\d+))"));
  if (!telnet || !ssh) throw std::runtime_error("the server did not listen:\n" + log());
  telnet_port_ = std::stoi((*telnet)[1]);
  ssh_port_ = std::stoi((*ssh)[1]);
  // Written only now because the entry needs the chosen port: known_hosts names a host on a port
  // other than 22 as [host]:port.
  std::ofstream(root_ / "known_hosts")
      << "[127.0.0.1]:" << ssh_port_ << " " << read_whole(root_ / "state/ssh_host_ed25519_key.pub");
}

// The server must be gone before its folder is removed, or it could still be writing there. The
// error code keeps remove_all from throwing out of a destructor.
CallerServer::~CallerServer() {
  stop();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void CallerServer::read_log(int descriptor) {
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero means that every write end is closed, which is how the thread ends once the server has
    // exited.
    if (got <= 0) break;
    {
      // The lock is released before the notify, so a woken waiter can take it at once.
      const std::lock_guard lock(mutex_);
      log_.append(buffer, static_cast<std::size_t>(got));
    }
    log_grew_.notify_all();
  }
  ::close(descriptor);
}

std::string CallerServer::log() const {
  const std::lock_guard lock(mutex_);
  return log_;
}

// Searches the whole log from its start, so a line written before the call counts too. Waiting
// releases the mutex, which lets read_log() append. Element 0 is the whole match and the groups
// follow.
std::optional<std::vector<std::string>> CallerServer::wait_for_log(const std::regex& pattern,
                                                                   Milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::smatch match;
    if (std::regex_search(log_, match, pattern)) {
      // The match points into log_, which may move when it grows, so the text is copied while the
      // lock is held.
      return std::vector<std::string>(match.begin(), match.end());
    }
    if (log_grew_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

bool CallerServer::wait_for_log_count(const std::regex& pattern, std::size_t count,
                                      Milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto found = std::distance(std::sregex_iterator(log_.begin(), log_.end(), pattern),
                                     std::sregex_iterator());
    if (static_cast<std::size_t>(found) >= count) return true;
    if (log_grew_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
  }
}

std::vector<std::string> CallerServer::inbox_files() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root_ / "inbox", error)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

std::string CallerServer::inbox_file(const std::string& name) const {
  return read_whole(root_ / "inbox" / name);
}

// An empty run directory, or an empty "pending" in it, adds nothing, so an empty result means no
// session or application was left behind. A session s1 in a run vornapp-server.x is listed as
// "vornapp-server.x/s1", a kept application a1 as "vornapp-server.x/pending/a1".
std::vector<std::string> CallerServer::session_directories() const {
  // The server's run keeps its sessions (and its pending applications) in a directory of its
  // own beneath --sessions, named "vornapp-server." and its owner.
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root_ / "sessions", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("vornapp-server.")) {
      names.push_back(name);
      continue;
    }
    for (const auto& inside : fs::directory_iterator(entry.path(), error)) {
      if (inside.path().filename() != "pending") {
        names.push_back(name + "/" + inside.path().filename().string());
        continue;
      }
      for (const auto& kept : fs::directory_iterator(inside.path(), error)) {
        names.push_back(name + "/pending/" + kept.path().filename().string());
      }
    }
  }
  return names;
}

// Finds programs by their working directory, so one that has moved out of the sessions folder is
// not listed. The closing slash keeps a sibling such as "sessions2" from matching.
std::vector<pid_t> CallerServer::session_processes() const {
  std::vector<pid_t> pids;
  const std::string sessions = (root_ / "sessions").string() + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    // A process may end during the walk or belong to another user; its link then cannot be read
    // and it is passed over.
    std::error_code unreadable;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
    if (!unreadable && cwd.string().starts_with(sessions)) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Keeps the ssh client apart from the settings, known hosts and agent of whoever runs the tests;
// BatchMode makes it fail where it would otherwise prompt.
std::vector<std::string> CallerServer::ssh_options() const {
  return {"-F", "/dev/null",
          "-o", "UserKnownHostsFile=" + (root_ / "known_hosts").string(),
          "-o", "GlobalKnownHostsFile=/dev/null",
          "-o", "StrictHostKeyChecking=yes",
          "-o", "BatchMode=yes",
          "-o", "LogLevel=ERROR",
          "-o", "IdentityAgent=none",
          "-p", std::to_string(ssh_port_)};
}

std::string CallerServer::host_key_fingerprint() const {
  const auto made = wait_for_log(std::regex(R"(SSH host key (SHA256:\S+))"));
  return made ? std::string((*made)[1]) : std::string();
}

// True when the server exited by itself with status 0 and left no session directory; death by a
// signal gives false. Only the first call checks this; later ones, such as the destructor's,
// return true at once.
bool CallerServer::stop() {
  if (stopped_ || pid_ < 0) return true;
  stopped_ = true;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (reader_.joinable()) reader_.join();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && session_directories().empty();
}

// The condition is tested before the clock, so it runs at least once even with a timeout of zero.
bool eventually(const std::function<bool()>& condition, Milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(Milliseconds(20));
  }
  return true;
}

std::string test_user() {
  const char* user = std::getenv("VORNAPP_TEST_USER");
  return user && *user ? user : "nobody";
}

// Does nothing unless run as root. Links are changed themselves and not followed, so nothing
// outside the folder changes owner.
void give_to_server(const fs::path& path) {
  if (::geteuid() != 0) return;
  const passwd* user = ::getpwnam(test_user().c_str());
  if (!user) throw std::runtime_error("no user " + test_user() + " to run the server as");
  const auto give = [user](const fs::path& one) {
    if (::lchown(one.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw std::runtime_error("cannot chown " + one.string());
    }
  };
  give(path);
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) give(entry.path());
}

bool process_running(pid_t pid) {
  const std::string status = read_whole("/proc/" + std::to_string(pid) + "/stat");
  if (status.empty()) return false;
  // The name in parentheses may itself hold spaces or parentheses, so the state is looked for
  // after the last one: in "42 (a) b) Z 1" that finds ") Z ". Z is a process that has exited but
  // has not been waited for, and it counts as not running.
  const std::size_t close = status.rfind(')');
  return close == std::string::npos || status.compare(close, 4, ") Z ") != 0;
}

}  // namespace vornapp_server::callers
