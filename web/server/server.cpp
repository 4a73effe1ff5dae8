#include "server/server.h"

#include <csignal>

#include "server/http_connection.h"
#include "server/program_session.h"
#include "server/session_log.h"
#include "server/ssh_listener.h"
#include "server/telnet_session.h"

namespace vornapp_web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// How long the sessions are given to end when the server is told to stop.
constexpr std::chrono::seconds STOP_GRACE{5};
// After a failed accept.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};

tcp::endpoint endpoint_of(const ListenAddress& listen) {
  return {asio::ip::make_address(listen.host), listen.port};
}

}  // namespace

SessionSlot::~SessionSlot() {
  if (server_) server_->release_session();
}

Server::Server(asio::io_context& io, ServerSetup setup)
    : io_(io), setup_(std::move(setup)), signals_(io, SIGINT, SIGTERM) {
  const ServerOptions& options = setup_.options;
  if (options.web) {
    assets_.emplace(setup_.assets);
    open_listener(ListenerKind::web, options.listen);
    if (setup_.options.origins.empty()) {
      setup_.options.origins =
          default_origins({options.listen.host, local_endpoint(ListenerKind::web)->port()});
    }
  }
  if (options.telnet) open_listener(ListenerKind::telnet, *options.telnet);
  if (options.ssh) {
    ssh_ = std::make_unique<SshListener>(*this, options.state);
    open_listener(ListenerKind::ssh, *options.ssh);
  }
}

Server::~Server() = default;

void Server::open_listener(ListenerKind kind, const ListenAddress& address) {
  try {
    listeners_.push_back({kind, tcp::acceptor(io_, endpoint_of(address), /*reuse_addr=*/true),
                          asio::steady_timer(io_)});
  } catch (const boost::system::system_error& failure) {
    throw std::system_error(failure.code(), std::string(listener_name(kind)) + " listener at " +
                                                address.host + ":" + std::to_string(address.port));
  }
}

std::optional<tcp::endpoint> Server::local_endpoint(ListenerKind kind) const {
  for (const Listener& listener : listeners_) {
    if (listener.kind == kind) return listener.acceptor.local_endpoint();
  }
  return std::nullopt;
}

void Server::run() {
  signals_.async_wait([this](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
  for (Listener& listener : listeners_) accept(listener);
  io_.run();
}

void Server::accept(Listener& listener) {
  listener.acceptor.async_accept([this, &listener](boost::system::error_code error,
                                                   tcp::socket socket) {
    if (!listener.acceptor.is_open()) return;
    if (!error) {
      hand_over(listener.kind, std::move(socket));
      accept(listener);
      return;
    }
    // Out of descriptors, most likely: try again in a moment rather than at once.
    listener.accept_pause.expires_after(ACCEPT_PAUSE);
    listener.accept_pause.async_wait([this, &listener](const boost::system::error_code& cancelled) {
      if (!cancelled) accept(listener);
    });
  });
}

void Server::hand_over(ListenerKind kind, tcp::socket socket) {
  switch (kind) {
    case ListenerKind::web:
      std::make_shared<HttpConnection>(*this, std::move(socket))->start();
      return;
    case ListenerKind::telnet:
      std::make_shared<TelnetSession>(*this, std::move(socket))->start();
      return;
    case ListenerKind::ssh:
      ssh_->take(std::move(socket));
      return;
  }
}

std::optional<SessionSlot> Server::reserve_session() {
  if (stopping_ || at_capacity()) return std::nullopt;
  ++active_;
  return SessionSlot(*this);
}

void Server::release_session() {
  --active_;
  if (stopping_ && active_ == 0) io_.stop();
}

void Server::add_session(const std::shared_ptr<ProgramSession>& session) {
  std::erase_if(sessions_,
                [](const std::weak_ptr<ProgramSession>& held) { return held.expired(); });
  sessions_.push_back(session);
}

void Server::stop() {
  stopping_ = true;
  log_line("stopping: ending " + std::to_string(active_) + " sessions");
  boost::system::error_code ignored;
  for (Listener& listener : listeners_) {
    listener.acceptor.close(ignored);
    listener.accept_pause.cancel();
  }
  for (const std::weak_ptr<ProgramSession>& held : sessions_) {
    if (const std::shared_ptr<ProgramSession> session = held.lock()) session->end_now();
  }
  if (active_ == 0) {
    io_.stop();
    return;
  }
  auto deadline = std::make_shared<asio::steady_timer>(io_, STOP_GRACE);
  deadline->async_wait([this, deadline](const boost::system::error_code&) { io_.stop(); });
}

}  // namespace vornapp_web
