#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "server/asset_folder.h"
#include "server/event_loops.h"
#include "server/listener_kind.h"
#include "server/options.h"

namespace vornapp_web {

class ApplicationDelivery;
class Metrics;
class ProgramSession;
class SshListener;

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

// Listens for callers on each listener the options name (the web page, telnet, SSH), hands
// each connection to the class for its kind (HttpConnection, TelnetSession, SshConnection)
// on one of the event loops (EventLoops, --threads of them, each in turn), keeps count of
// the sessions of all of them together, and on SIGINT or SIGTERM ends every session (its
// program, its directory) before it returns. The places and the session numbers are atomic,
// so that any loop may take and give back a place; each loop's list of its sessions is
// touched only on that loop.
class Server {
 public:
  // Throws std::system_error when an address cannot be listened on or the asset folder
  // cannot be opened, and std::runtime_error when the SSH host key cannot be had.
  explicit Server(ServerSetup setup);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The main loop, for what runs beside the sessions (the retries, the metrics listener).
  boost::asio::io_context& main_loop() { return loops_->main(); }
  // Until SIGINT or SIGTERM, and every session has ended.
  void run();

  const ServerSetup& setup() const { return setup_; }
  // The page's files; only while the web page is served.
  const AssetFolder& assets() const { return *assets_; }
  // A place for one more session; none when --max-sessions are running or the server is
  // stopping. Safe from any loop.
  std::optional<SessionSlot> reserve_session();
  unsigned long next_session_number() { return next_session_.fetch_add(1); }
  // On the session's own loop, which it gives (its executor's).
  void add_session(const std::shared_ptr<ProgramSession>& session,
                   const boost::asio::any_io_executor& executor);
  // The watch on the terminals of `executor`'s loop.
  std::weak_ptr<TerminalWatch> terminal_watch(const boost::asio::any_io_executor& executor) const;
  bool at_capacity() const { return active_.load() >= setup_.options.max_sessions; }
  // Where a listener listens; none for a listener the options leave off.
  std::optional<boost::asio::ip::tcp::endpoint> local_endpoint(ListenerKind kind) const;

 private:
  struct Listener {
    ListenerKind kind;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer accept_pause;
  };

  friend class SessionSlot;
  void open_listener(ListenerKind kind, const ListenAddress& address);
  void accept(Listener& listener);
  void hand_over(ListenerKind kind, boost::asio::ip::tcp::socket socket);
  void stop();
  void release_session();

  std::unique_ptr<EventLoops> loops_;
  ServerSetup setup_;
  std::optional<AssetFolder> assets_;
  std::list<Listener> listeners_;
  std::unique_ptr<SshListener> ssh_;
  std::optional<boost::asio::signal_set> signals_;
  std::atomic<int> active_{0};
  std::atomic<unsigned long> next_session_{1};
  std::atomic<bool> stopping_{false};
  // Set once the loops have ended: what they held goes without stopping them again.
  std::atomic<bool> loops_ended_{false};
  // One list a loop, each touched only on its own loop.
  std::vector<std::list<std::weak_ptr<ProgramSession>>> sessions_;
};

}  // namespace vornapp_web
