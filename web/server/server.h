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
#include <variant>
#include <vector>

#include "server/admission.h"
#include "server/asset_folder.h"
#include "server/bound_listeners.h"
#include "server/descriptor_reserve.h"
#include "server/event_loops.h"
#include "server/listener_kind.h"
#include "server/options.h"
#include "server/refusal_log.h"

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
  // Open files the server may have (RLIMIT_NOFILE), which the connections' budget is cut
  // from (descriptor_budget).
  std::size_t descriptor_limit = 1024;
};

// A place among the sessions at once, and among its client address's, given back when the
// session goes (with its connection, so that a stopping server waits for every caller to
// be told).
using SessionSlot = AdmissionTicket;

// The event loops the server runs on, --threads of them (0: one per core).
std::unique_ptr<EventLoops> make_event_loops(unsigned threads);

// Listens for callers on each listener the options name (the web page, telnet, SSH), admits
// each connection and session by its client address (Admission), hands each connection to
// the class for its kind (HttpConnection, TelnetSession, SshConnection) on one of the event
// loops (each in turn), and on SIGINT or SIGTERM ends every session (its program, its
// directory, its caller told) before it returns. The admission table and the session
// numbers are safe from any loop; each loop's list of its sessions is touched only on that
// loop.
class Server {
 public:
  // Runs on `loops` and listens on the listeners `bound` holds (bind_listeners, on the main
  // loop), taking both over. Throws std::system_error when the asset folder cannot be
  // opened, and std::runtime_error when the SSH host key cannot be had.
  Server(std::unique_ptr<EventLoops> loops, ServerSetup setup, BoundListeners& bound);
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
  // A place for one more session of `client`, or why there is none: all_places_taken when
  // --max-sessions are running or the server is stopping, else the address's own caps.
  // Safe from any loop.
  std::variant<SessionSlot, Refusal> reserve_session(const boost::asio::ip::address& client);
  unsigned long next_session_number() { return next_session_.fetch_add(1); }
  // On the session's own loop, which it gives (its executor's).
  void add_session(const std::shared_ptr<ProgramSession>& session,
                   const boost::asio::any_io_executor& executor);
  // The watch on the terminals of `executor`'s loop.
  std::weak_ptr<TerminalWatch> terminal_watch(const boost::asio::any_io_executor& executor) const;
  bool at_capacity() const { return admission_->full(); }
  Admission& admission() { return *admission_; }
  // Counts a refusal and logs `text` for it, one line of each kind in a while (RefusalLog).
  // Safe from any loop.
  void refused(Refusal why, std::string_view text);
  // The web page's client on a connection from `peer`, given the request's lines of the
  // trusted proxies' header (client_address).
  boost::asio::ip::address web_client(const boost::asio::ip::address& peer,
                                      const std::vector<std::string_view>& header_lines) const;
  // Where a listener listens; none for a listener the options leave off.
  std::optional<boost::asio::ip::tcp::endpoint> local_endpoint(ListenerKind kind) const;

 private:
  struct Listener {
    ListenerKind kind;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer accept_pause;
  };

  void take_listener(ListenerKind kind, std::optional<boost::asio::ip::tcp::acceptor>& bound);
  void accept(Listener& listener);
  // The admission of a connection just accepted, or its refusal (closed at once).
  std::optional<AdmissionTicket> admit(ListenerKind kind, boost::asio::ip::tcp::socket& socket);
  void hand_over(ListenerKind kind, boost::asio::ip::tcp::socket socket,
                 AdmissionTicket connection);
  void stop();

  std::unique_ptr<EventLoops> loops_;
  ServerSetup setup_;
  std::optional<AssetFolder> assets_;
  std::list<Listener> listeners_;
  std::unique_ptr<SshListener> ssh_;
  std::optional<boost::asio::signal_set> signals_;
  std::shared_ptr<Admission> admission_;
  RefusalLog refusal_log_;
  DescriptorReserve descriptor_reserve_;
  std::atomic<unsigned long> next_session_{1};
  // One list a loop, each touched only on its own loop.
  std::vector<std::list<std::weak_ptr<ProgramSession>>> sessions_;
};

}  // namespace vornapp_web
