#include "callers/support/raw_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/cp437.h"

namespace vornapp_server::callers {

namespace {

// Code page 437 bytes as a PC terminal shows them: 128-255 their characters, the rest as
// they are (controls act, ASCII shows).
std::string shown_as_cp437(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      text += byte;
    } else {
      text += vornapp::e2e::utf8(vornapp::CP437_TO_UNICODE[value]);
    }
  }
  return text;
}

// Bytes as a UTF-8 terminal shows them: a byte that can be in no UTF-8 character (0xF5 and
// up: telnet's IAC among them) as U+FFFD, the rest as they are. (The emulator would take
// 0xF8-0xFD for the first bytes of the old five- and six-byte forms and swallow what follows.)
std::string shown_as_utf8(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    if (static_cast<unsigned char>(byte) >= 0xF5) {
      text += "\xEF\xBF\xBD";
    } else {
      text += byte;
    }
  }
  return text;
}

}  // namespace

int connection_from(int port, const char* from) {
  if (std::string_view(from) == "::1") {
    const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    sockaddr_in6 there{};
    there.sin6_family = AF_INET6;
    there.sin6_port = htons(static_cast<std::uint16_t>(port));
    there.sin6_addr = in6addr_loopback;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&there), sizeof there) != 0) {
      ::close(socket);
      return -1;
    }
    return socket;
  }
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_in here{};
  here.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &here.sin_addr);
  sockaddr_in there{};
  there.sin_family = AF_INET;
  there.sin_port = htons(static_cast<std::uint16_t>(port));
  there.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&here), sizeof here) != 0 ||
      ::connect(socket, reinterpret_cast<const sockaddr*>(&there), sizeof there) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

RawCaller::RawCaller(int port, const char* from, RawTerminal terminal)
    : socket_(connection_from(port, from)),
      terminal_(terminal),
      emulator_(25, 80, [this](std::string_view reply) {
        if (terminal_ == RawTerminal::answering_utf8) replies_.append(reply);
      }) {
  if (socket_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

RawCaller::~RawCaller() {
  if (socket_ >= 0) ::close(socket_);
}

bool RawCaller::pump(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd ready{socket_, POLLIN, 0};
  const int got = ::poll(&ready, 1, static_cast<int>(left.count()));
  if (got <= 0) return got < 0 && errno == EINTR;
  char buffer[16 * 1024];
  const ssize_t bytes = ::recv(socket_, buffer, sizeof buffer, 0);
  if (bytes <= 0) {
    closed_ = true;
    return false;
  }
  const std::string_view arrived(buffer, static_cast<std::size_t>(bytes));
  received_.append(arrived);
  emulator_.feed(terminal_ == RawTerminal::answering_utf8 ? shown_as_utf8(arrived)
                                                          : shown_as_cp437(arrived));
  // The answers are a few bytes: sent at once, as a terminal does.
  if (!replies_.empty()) {
    ::send(socket_, replies_.data(), replies_.size(), MSG_NOSIGNAL);
    replies_.clear();
  }
  return true;
}

bool RawCaller::wait_until(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (!pump(deadline) && (closed_ || std::chrono::steady_clock::now() >= deadline)) {
      return condition();
    }
  }
  return true;
}

bool RawCaller::send(std::string_view bytes) {
  // Reading on meanwhile: a server held up writing to a caller who does not read would stop
  // taking its input too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!bytes.empty() && !closed_) {
    pollfd ready{socket_, POLLIN | POLLOUT, 0};
    if (::poll(&ready, 1, 1000) < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if ((ready.revents & POLLIN) != 0) pump(deadline);
    if ((ready.revents & POLLOUT) == 0) continue;
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return bytes.empty();
}

bool RawCaller::wait_closed(std::chrono::milliseconds timeout) {
  return wait_until([this] { return closed_; }, timeout);
}

std::string wait_for_screen(RawCaller& caller, const vornapp::ScreenMemory& expected,
                            const vornapp::e2e::MatchOptions& options) {
  std::string difference;
  caller.wait_until([&] {
    difference = vornapp::e2e::first_difference(caller.screen(), expected, options);
    return difference.empty();
  });
  return difference;
}

}  // namespace vornapp_server::callers
