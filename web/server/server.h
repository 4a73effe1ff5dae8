#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>

#include "server/asset_folder.h"
#include "server/options.h"

namespace vornapp_web {

class WebSession;
class ApplicationDelivery;
class Metrics;

// What the server runs with, every path resolved at start-up.
struct ServerSetup {
  ServerOptions options;
  std::filesystem::path program;
  std::filesystem::path sessions;  // this run's own directory (RunDirectory) beneath --sessions
  std::filesystem::path assets;
  std::shared_ptr<ApplicationDelivery> delivery;  // never null
  std::shared_ptr<Metrics> metrics;               // never null
};

class Server;

// A place among the sessions at once, given back when it goes.
class SessionSlot {
 public:
  explicit SessionSlot(Server& server) : server_(&server) {}
  SessionSlot(SessionSlot&& other) noexcept : server_(std::exchange(other.server_, nullptr)) {}
  SessionSlot& operator=(SessionSlot&&) = delete;
  SessionSlot(const SessionSlot&) = delete;
  ~SessionSlot();

 private:
  Server* server_;
};

// Accepts connections, hands each to an HTTP connection, keeps count of the sessions, and
// on SIGINT or SIGTERM ends every session (its program, its directory) before it returns.
class Server {
 public:
  // Throws std::system_error when the address cannot be listened on or the asset folder
  // cannot be opened.
  Server(boost::asio::io_context& io, ServerSetup setup);

  // Until SIGINT or SIGTERM, and every session has ended.
  void run();

  const ServerSetup& setup() const { return setup_; }
  const AssetFolder& assets() const { return assets_; }
  // A place for one more session; none when --max-sessions are running or the server is
  // stopping.
  std::optional<SessionSlot> reserve_session();
  unsigned long next_session_number() { return next_session_++; }
  void add_session(const std::shared_ptr<WebSession>& session);
  bool at_capacity() const { return active_ >= setup_.options.max_sessions; }
  boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

 private:
  friend class SessionSlot;
  void accept();
  void stop();
  void release_session();

  boost::asio::io_context& io_;
  ServerSetup setup_;
  AssetFolder assets_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::signal_set signals_;
  boost::asio::steady_timer accept_pause_;
  int active_ = 0;
  unsigned long next_session_ = 1;
  bool stopping_ = false;
  std::list<std::weak_ptr<WebSession>> sessions_;
};

}  // namespace vornapp_web
