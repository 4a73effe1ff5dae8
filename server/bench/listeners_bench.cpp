// The web page, telnet and SSH side by side, in one run of one server on loopback: the time
// from connecting to the whole title picture, key to screen on the menu (a Down and an Up,
// each until the highlight has moved), and the server's memory per session (its resident
// memory with SESSIONS sessions open at the title, less without, over SESSIONS). Telnet and
// SSH are Debian's telnet and OpenSSH's ssh in a pseudo-terminal read by the end-to-end
// emulator, so their figures include the client, as a caller's do; the web page is a
// WebSocket client written out here, without a browser, sending each message at once as a
// browser does. Medians: the machine is shared, and the load average is printed with them.
//
//   listeners_bench [--server PATH] [--program PATH] [--web PORT] [--telnet PORT]
//                   [--ssh PORT] [--attach] [ROUNDS [SESSIONS]]     (default 9 and 10)
//
// --server and --program: the server and the program it offers (by default this build's);
// the ports: where it listens (by default free ones). --attach: no server is started, the
// one already listening on loopback at all three given ports is measured (beside the load
// benchmark's crowd, say); its memory is then not measured, and its SSH host key is taken
// as it comes (loopback only).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/pictures/pictures.h"
#include "tests/e2e/support/menu_picture.h"
#include "tests/e2e/support/process_status.h"
#include "tests/e2e/support/pty_session.h"
#include "tests/e2e/support/screen_match.h"
#include "tests/e2e/support/splash_prompt.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vornapp::e2e::PtySession;
using vornapp::e2e::TerminalEmulator;

constexpr std::chrono::milliseconds WAIT{30'000};

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// What is measured: the server to start, or the one already running, and its ports.
struct Aim {
  std::string server = VORNAPP_SERVER;
  std::string program = VORNAPP_PROGRAM;
  int web = 0;
  int telnet = 0;
  int ssh = 0;
  bool attach = false;
};

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one;
  std::string five;
  std::string fifteen;
  file >> one >> five >> fifteen;
  return one + ", " + five + ", " + fifteen;
}

// The value below which `share` of them lie (0.5: the median).
double percentile(std::vector<double> values, double share) {
  std::ranges::sort(values);
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size()));
  return values[std::min(at, values.size() - 1)];
}

double median(std::vector<double> values) {
  return percentile(std::move(values), 0.5);
}

// The server, with its three listeners on loopback; started here unless `aim.attach`.
class Server {
 public:
  explicit Server(const Aim& aim) : attached_(aim.attach) {
    if (attached_) {
      web_ = aim.web;
      telnet_ = aim.telnet;
      ssh_ = aim.ssh;
      return;
    }
    const auto on = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    std::string name = (fs::temp_directory_path() / "vornapp-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = name;
    fs::create_directories(root_ / "files");
    fs::create_directories(root_ / "sessions");
    std::vector<std::string> arguments = {
        aim.server, "--listen", on(aim.web), "--telnet", on(aim.telnet), "--ssh", on(aim.ssh),
        "--program", aim.program, "--assets", VORNAPP_ASSETS, "--files", (root_ / "files").string(),
        "--inbox", (root_ / "inbox").string(), "--sessions", (root_ / "sessions").string(),
        "--state", (root_ / "state").string(), "--max-sessions", "200",
        // every session here comes from loopback
        "--max-connections-per-address", "10000", "--max-sessions-per-address", "1000"};
    // Started as root, the server runs as nobody, whose the folder then is.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user nobody to run the server as");
      const auto give = [nobody](const fs::path& path) {
        if (::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
          throw std::runtime_error("cannot chown " + path.string());
        }
      };
      give(root_);
      for (const auto& entry : fs::recursive_directory_iterator(root_)) give(entry.path());
      arguments.insert(arguments.end(), {"--user", "nobody"});
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int log[2];
    if (::pipe2(log, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(log[1], STDERR_FILENO);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(log[1]);
    log_ = log[0];
    web_ = port_after("listening on 127.0.0.1:");
    telnet_ = port_after("listening for telnet on 127.0.0.1:");
    ssh_ = port_after("listening for SSH on 127.0.0.1:");
    std::ifstream key(root_ / "state/ssh_host_ed25519_key.pub");
    std::ostringstream text;
    text << key.rdbuf();
    std::ofstream(root_ / "known_hosts") << "[127.0.0.1]:" << ssh_ << " " << text.str();
  }
  ~Server() {
    if (attached_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(log_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  bool attached() const { return attached_; }
  pid_t pid() const { return pid_; }
  int web() const { return web_; }
  int telnet() const { return telnet_; }
  int ssh() const { return ssh_; }
  const fs::path& root() const { return root_; }

 private:
  int port_after(const std::string& words) {
    const auto deadline = Clock::now() + WAIT;
    while (Clock::now() < deadline) {
      const std::size_t at = text_.find(words);
      if (at != std::string::npos && text_.find('\n', at) != std::string::npos) {
        return std::stoi(text_.substr(at + words.size()));
      }
      pollfd ready{log_, POLLIN, 0};
      if (::poll(&ready, 1, 1000) == 1) {
        char buffer[4096];
        const ssize_t got = ::read(log_, buffer, sizeof buffer);
        if (got <= 0) break;
        text_.append(buffer, static_cast<std::size_t>(got));
      }
    }
    throw std::runtime_error("the server did not say: " + words + "\n" + text_);
  }

  bool attached_;
  fs::path root_;
  pid_t pid_ = -1;
  int log_ = -1;
  std::string text_;
  int web_ = 0;
  int telnet_ = 0;
  int ssh_ = 0;
};

// A caller on the web page's WebSocket, by hand: the upgrade, masked binary frames out,
// the server's frames into the emulator, and the emulator's answers back.
class WebCaller {
 public:
  explicit WebCaller(int port)
      : emulator_(25, 80, [this](std::string_view reply) { send(reply); }) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect");
    }
    // As a browser's: each small message at once, not after the acknowledgement of the one
    // before it (which a peer that delays its acknowledgements makes 40 ms).
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    write_all("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
              "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " +
              origin + "\r\n\r\n");
  }
  ~WebCaller() { ::close(socket_); }

  bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + WAIT;
    while (!condition()) {
      if (Clock::now() > deadline || !pump()) return condition();
    }
    return true;
  }
  bool send(std::string_view bytes) {
    std::string frame = {static_cast<char>(0x82)};
    if (bytes.size() < 126) {
      frame += static_cast<char>(0x80 | bytes.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(bytes.size() >> 8);
      frame += static_cast<char>(bytes.size() & 0xFF);
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t at = 0; at < bytes.size(); ++at)
      frame += static_cast<char>(bytes[at] ^ mask[at % 4]);
    return write_all(frame);
  }
  const TerminalEmulator& screen() const { return emulator_; }

 private:
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  bool pump() {
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, 1000) != 1) return true;
    char buffer[16 * 1024];
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
    if (!upgraded_) {
      const std::size_t end = pending_.find("\r\n\r\n");
      if (end == std::string::npos) return true;
      pending_.erase(0, end + 4);
      upgraded_ = true;
    }
    while (pending_.size() >= 2) {  // the server's frames are never masked
      std::size_t length = static_cast<unsigned char>(pending_[1]) & 0x7F;
      std::size_t header = 2;
      if (length == 126) {
        if (pending_.size() < 4) break;
        length = static_cast<std::size_t>(static_cast<unsigned char>(pending_[2]) << 8 |
                                          static_cast<unsigned char>(pending_[3]));
        header = 4;
      } else if (length == 127) {
        if (pending_.size() < 10) break;
        length = 0;
        for (std::size_t at = 2; at < 10; ++at)
          length = length << 8 | static_cast<unsigned char>(pending_[at]);
        header = 10;
      }
      if (pending_.size() < header + length) break;
      if ((pending_[0] & 0x0F) == 2)
        emulator_.feed(std::string_view(pending_).substr(header, length));
      pending_.erase(0, header + length);
    }
    return true;
  }

  int socket_ = -1;
  bool upgraded_ = false;
  std::string pending_;
  TerminalEmulator emulator_;
};

vornapp::e2e::SessionOptions client(std::vector<std::string> argv) {
  vornapp::e2e::SessionOptions options;
  options.argv = std::move(argv);
  return options;
}

vornapp::e2e::SessionOptions telnet_client(const Server& server) {
  return client({VORNAPP_TELNET, "127.0.0.1", std::to_string(server.telnet())});
}

vornapp::e2e::SessionOptions ssh_client(const Server& server) {
  const std::string known_hosts =
      server.attached() ? "/dev/null" : (server.root() / "known_hosts").string();
  return client({VORNAPP_SSH, "-tt", "-F", "/dev/null", "-o", "UserKnownHostsFile=" + known_hosts,
                 "-o", "GlobalKnownHostsFile=/dev/null", "-o",
                 std::string("StrictHostKeyChecking=") + (server.attached() ? "no" : "yes"), "-o",
                 "BatchMode=yes", "-o", "LogLevel=ERROR", "-p", std::to_string(server.ssh()),
                 "caller@127.0.0.1"});
}

template <typename Caller>
bool shows(Caller& caller, const vornapp::ScreenMemory& expected,
           const std::vector<int>& skipped = {}) {
  return caller.wait_until([&] {
    return vornapp::e2e::first_difference(caller.screen(), expected, {.skipped_rows = skipped})
        .empty();
  });
}

struct Figures {
  std::vector<double> connect;
  std::vector<double> key;
  double kilobytes_per_session = 0;
};

// From connecting to the whole title picture, then key to screen on the menu.
template <typename Caller>
void measure(Caller& caller, Clock::time_point started, Figures& figures, int presses) {
  const vornapp::ScreenMemory title = vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN);
  if (!shows(caller, title, {vornapp::e2e::PROMPT_ROW})) throw std::runtime_error("no title");
  figures.connect.push_back(milliseconds(Clock::now() - started));
  if (!caller.wait_until([&] { return caller.screen().contains("Press Enter!"); }) ||
      !caller.send("\r") || !shows(caller, vornapp::e2e::menu_with_highlight(1))) {
    throw std::runtime_error("no menu");
  }
  for (int press = 0; press < presses; ++press) {
    const bool down = press % 2 == 0;
    const auto pressed = Clock::now();
    if (!caller.send(down ? "\x1b[B" : "\x1b[A") ||
        !shows(caller, vornapp::e2e::menu_with_highlight(down ? 2 : 1))) {
      throw std::runtime_error("no highlight");
    }
    figures.key.push_back(milliseconds(Clock::now() - pressed));
  }
}

long server_kilobytes(const Server& server) {
  return vornapp::e2e::resident_kilobytes(server.pid()).value_or(0);
}

// The options, then ROUNDS and SESSIONS; nothing when they are not understood.
std::optional<Aim> read_options(int argc, char** argv, std::vector<int>& counts) {
  Aim aim;
  for (int at = 1; at < argc; ++at) {
    const std::string word = argv[at];
    const bool valued = word == "--server" || word == "--program" || word == "--web" ||
                        word == "--telnet" || word == "--ssh";
    if (word == "--attach") {
      aim.attach = true;
    } else if (valued && at + 1 < argc) {
      const std::string value = argv[++at];
      if (word == "--server") aim.server = value;
      if (word == "--program") aim.program = value;
      int* const port = word == "--web"      ? &aim.web
                        : word == "--telnet" ? &aim.telnet
                        : word == "--ssh"    ? &aim.ssh
                                             : nullptr;
      if (port) {
        *port = std::atoi(value.c_str());
        if (*port < 0 || *port > 65535 || (*port == 0 && value != "0")) return std::nullopt;
      }
    } else if (!word.starts_with("--") && counts.size() < 2) {
      counts.push_back(std::atoi(word.c_str()));
    } else {
      return std::nullopt;
    }
  }
  if (aim.attach && (aim.web == 0 || aim.telnet == 0 || aim.ssh == 0)) return std::nullopt;
  return aim;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  const std::optional<Aim> aim = read_options(argc, argv, counts);
  if (!aim) {
    std::fprintf(stderr,
                 "usage: listeners_bench [--server PATH] [--program PATH] [--web PORT] "
                 "[--telnet PORT] [--ssh PORT] [--attach (with all three ports)] "
                 "[ROUNDS [SESSIONS]]\n");
    return 2;
  }
  const int rounds = !counts.empty() ? std::clamp(counts[0], 1, 50) : 9;
  const int sessions = counts.size() > 1 ? std::clamp(counts[1], 1, 100) : 10;
  constexpr int PRESSES = 4;
  const std::string load_at_start = load_average();
  try {
    const Server server(*aim);
    Figures web;
    Figures telnet;
    Figures ssh;
    for (int round = 0; round < rounds; ++round) {
      {
        const auto started = Clock::now();
        WebCaller caller(server.web());
        measure(caller, started, web, PRESSES);
      }
      {
        const auto started = Clock::now();
        PtySession caller(telnet_client(server));
        measure(caller, started, telnet, PRESSES);
      }
      {
        const auto started = Clock::now();
        PtySession caller(ssh_client(server));
        measure(caller, started, ssh, PRESSES);
      }
    }
    // Memory: SESSIONS of one kind open at the title on a fresh server of its own (on free
    // ports), the server's growth over them; not for a server this did not start.
    const vornapp::ScreenMemory title = vornapp::e2e::screen_of(vornapp::SPLASH_SCREEN);
    Aim own = *aim;
    own.web = own.telnet = own.ssh = 0;
    const auto per_session = [&](auto open_one) {
      if (aim->attach) return -1.0;
      const Server fresh(own);
      const long before = server_kilobytes(fresh);
      std::vector<decltype(open_one(fresh))> open;
      for (int at = 0; at < sessions; ++at) {
        open.push_back(open_one(fresh));
        if (!shows(*open.back(), title, {vornapp::e2e::PROMPT_ROW})) {
          throw std::runtime_error("no title");
        }
      }
      return static_cast<double>(server_kilobytes(fresh) - before) / sessions;
    };
    web.kilobytes_per_session =
        per_session([](const Server& fresh) { return std::make_unique<WebCaller>(fresh.web()); });
    telnet.kilobytes_per_session = per_session(
        [](const Server& fresh) { return std::make_unique<PtySession>(telnet_client(fresh)); });
    ssh.kilobytes_per_session = per_session(
        [](const Server& fresh) { return std::make_unique<PtySession>(ssh_client(fresh)); });
    std::printf(
        "listeners_bench: %s, %d rounds, %d key presses each, %d sessions for memory; "
        "medians (the machine is shared); load average %s at the start, %s at the end\n",
        aim->attach
            ? ("attached to a running server at web " + std::to_string(aim->web) + ", telnet " +
               std::to_string(aim->telnet) + ", ssh " + std::to_string(aim->ssh))
                  .c_str()
            : aim->server.c_str(),
        rounds, PRESSES, sessions, load_at_start.c_str(), load_average().c_str());
    std::printf("%-8s %22s %24s %26s\n", "", "connect to title (ms)", "key to screen (ms, 90th)",
                "server memory / session (KiB)");
    for (const auto& [name, figures] : {std::pair<const char*, const Figures*>{"web", &web},
                                        {"telnet", &telnet},
                                        {"ssh", &ssh}}) {
      const std::string memory = figures->kilobytes_per_session < 0
                                     ? "not measured"
                                     : std::to_string(std::lround(figures->kilobytes_per_session));
      std::printf("%-8s %22.1f %16.2f (%5.2f) %26s\n", name, median(figures->connect),
                  median(figures->key), percentile(figures->key, 0.9), memory.c_str());
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "listeners_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
