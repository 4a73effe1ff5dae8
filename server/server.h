#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "server/bound_listeners.h"
#include "server/core/connection_opening.h"
#include "server/core/descriptor_reserve.h"
#include "server/core/event_loops.h"
#include "server/core/listener_kind.h"
#include "server/core/reception.h"
#include "server/core/server_setup.h"
#include "server/core/way_in.h"

namespace vornapp_server {

// The event loops the server runs on, --threads of them (0: one per core).
std::unique_ptr<EventLoops> make_event_loops(unsigned threads);

// Listens for callers on each listener the options name (the web page, telnet, SSH), lets
// the Reception admit each connection by its client address, hands each admitted one to its
// way in (WayIn: WebWayIn, TelnetWayIn, SshListener) on one of the event loops (each in
// turn), and on SIGINT or SIGTERM ends every session (its program, its directory, its caller
// told) before it returns.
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
  // Until SIGINT or SIGTERM, and every session has ended; or, after SIGUSR1 (the drain),
  // until every session has run to its end.
  void run();
  // Where each listener listens, in the order of LISTENERS and of the command line.
  std::vector<std::pair<ListenerKind, boost::asio::ip::tcp::endpoint>> local_endpoints() const;
  // "" while every listener accepts and a session can start; else why not, in one word
  // (draining, stopping, listener, full, inbox, program): what /healthz answers. On the main
  // loop.
  std::string health() const;

 private:
  struct Listener {
    ListenerKind kind;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer accept_pause;
    bool paused = false;  // after a failed accept, until the pause ends
  };

  void accept(Listener& listener);
  void open(ListenerKind kind, boost::asio::ip::tcp::socket socket);
  void conclude(ListenerKind kind, boost::asio::ip::tcp::socket& socket,
                const OpeningOutcome& outcome);
  void hand_over(ListenerKind kind, boost::asio::ip::tcp::socket socket,
                 AdmissionTicket connection);
  void stop();
  void drain();

  std::unique_ptr<EventLoops> loops_;
  std::optional<Reception> reception_;
  std::array<std::unique_ptr<WayIn>, LISTENERS.size()> ways_in_;
  std::list<Listener> listeners_;
  std::optional<boost::asio::signal_set> signals_;
  std::optional<boost::asio::signal_set> drain_signal_;
  std::optional<boost::asio::steady_timer> drain_deadline_;
  bool draining_ = false;
  bool stopping_ = false;
  DescriptorReserve descriptor_reserve_;
};

}  // namespace vornapp_server
