#include "server/server.h"

#include <csignal>

#include "server/http_connection.h"
#include "server/session_log.h"
#include "server/web_session.h"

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
    : io_(io),
      setup_(std::move(setup)),
      assets_(setup_.assets),
      acceptor_(io, endpoint_of(setup_.options.listen), /*reuse_addr=*/true),
      signals_(io, SIGINT, SIGTERM),
      accept_pause_(io) {
  if (setup_.options.origins.empty()) {
    setup_.options.origins =
        default_origins({setup_.options.listen.host, acceptor_.local_endpoint().port()});
  }
}

void Server::run() {
  signals_.async_wait([this](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
  accept();
  io_.run();
}

void Server::accept() {
  acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    if (!error) {
      std::make_shared<HttpConnection>(*this, std::move(socket))->start();
      accept();
      return;
    }
    // Out of descriptors, most likely: try again in a moment rather than at once.
    accept_pause_.expires_after(ACCEPT_PAUSE);
    accept_pause_.async_wait([this](const boost::system::error_code& cancelled) {
      if (!cancelled) accept();
    });
  });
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

void Server::add_session(const std::shared_ptr<WebSession>& session) {
  std::erase_if(sessions_, [](const std::weak_ptr<WebSession>& held) { return held.expired(); });
  sessions_.push_back(session);
}

void Server::stop() {
  stopping_ = true;
  log_line("stopping: ending " + std::to_string(active_) + " sessions");
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  accept_pause_.cancel();
  for (const std::weak_ptr<WebSession>& held : sessions_) {
    if (const std::shared_ptr<WebSession> session = held.lock()) session->end_now();
  }
  if (active_ == 0) {
    io_.stop();
    return;
  }
  auto deadline = std::make_shared<asio::steady_timer>(io_, STOP_GRACE);
  deadline->async_wait([this, deadline](const boost::system::error_code&) { io_.stop(); });
}

}  // namespace vornapp_web
