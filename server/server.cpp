#include "server/server.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <thread>

#include "server/core/connection_opening.h"
#include "server/core/session_log.h"
#include "server/ssh/ssh_listener.h"
#include "server/telnet/telnet_way_in.h"
#include "server/web/web_way_in.h"

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// How long the sessions are given to end when the server is told to stop.
constexpr std::chrono::seconds STOP_GRACE{5};
// After a failed accept.
constexpr std::chrono::milliseconds ACCEPT_PAUSE{100};
// A trusted balancer's PROXY header, from its connection's start.
constexpr std::chrono::seconds PROXY_HEADER_TIME{5};
// How long any other connection's first bytes are awaited, to refuse a header it should not
// send (a balancer sends its header at once) and to tell a probe; then, said or not, it goes
// to its way in (telnet's caller waits for the server to speak first).
constexpr std::chrono::milliseconds FIRST_BYTES_GRACE{100};
// Stops taking callers and lets the open sessions end (drain).
constexpr int DRAIN_SIGNAL = SIGUSR1;

// The way in of each kind of listener: one row a kind, in the order of LISTENERS.
struct WayInRow {
  ListenerKind kind;
  std::unique_ptr<WayIn> (*make)(Reception& reception);
};

constexpr std::array<WayInRow, LISTENERS.size()> WAYS_IN = {{
    {ListenerKind::web,
     [](Reception& reception) -> std::unique_ptr<WayIn> {
       return std::make_unique<WebWayIn>(reception, reception.setup().assets);
     }},
    {ListenerKind::telnet,
     [](Reception& reception) -> std::unique_ptr<WayIn> {
       return std::make_unique<TelnetWayIn>(reception);
     }},
    {ListenerKind::ssh,
     [](Reception& reception) -> std::unique_ptr<WayIn> {
       return std::make_unique<SshListener>(reception, reception.setup().options.state);
     }},
}};

constexpr bool ways_in_in_order() {
  for (std::size_t at = 0; at < WAYS_IN.size(); ++at) {
    if (WAYS_IN[at].kind != LISTENERS[at].kind) return false;
  }
  return true;
}
static_assert(ways_in_in_order(), "WAYS_IN must follow the order of LISTENERS");

}  // namespace

std::unique_ptr<EventLoops> make_event_loops(unsigned threads) {
  return std::make_unique<EventLoops>(
      threads > 0 ? threads : std::max(1U, std::thread::hardware_concurrency()));
}

Server::Server(std::unique_ptr<EventLoops> loops, ServerSetup setup, BoundListeners& bound)
    : loops_(std::move(loops)),
      signals_(std::in_place, loops_->main(), SIGINT, SIGTERM),
      drain_signal_(std::in_place, loops_->main(), DRAIN_SIGNAL) {
  // The page's own origins: each web address's, with the port it was bound to (port 0).
  std::vector<ListenAddress> web_addresses;
  for (BoundListener& listener : bound.callers) {
    if (listener.kind == ListenerKind::web) {
      web_addresses.push_back({listener.address.host, listener.acceptor.local_endpoint().port()});
    }
    listeners_.push_back(
        {listener.kind, std::move(listener.acceptor), asio::steady_timer(loops_->main())});
  }
  bound.callers.clear();
  if (setup.options.origins.empty()) setup.options.origins = default_origins(web_addresses);
  const std::size_t descriptor_limit = setup.descriptor_limit;
  reception_.emplace(*loops_, std::move(setup));
  try {
    for (const Listener& listener : listeners_) {
      std::unique_ptr<WayIn>& way_in = ways_in_[static_cast<std::size_t>(listener.kind)];
      if (!way_in) way_in = WAYS_IN[static_cast<std::size_t>(listener.kind)].make(*reception_);
    }
  } catch (...) {
    // What is bound on the loops goes before them.
    listeners_.clear();
    bound = BoundListeners{};
    throw;
  }
  const int max_sessions = reception_->setup().options.max_sessions;
  const std::size_t budget = reception_->limits().connection_descriptors;
  if (budget < static_cast<std::size_t>(2 * max_sessions)) {
    log_line("note: the limit of " + std::to_string(descriptor_limit) +
             " open files leaves descriptors for only " + std::to_string(budget) +
             " connections at once; raise it (ulimit -n, LimitNOFILE)");
  }
}

Server::~Server() {
  // A session that goes after the server has no one to tell.
  reception_->close();
  // What is still on the loops (a session whose program outlasted the stop's grace) goes
  // now, while everything it points at is still here; the listeners and the signals first,
  // since they belong to the main loop.
  listeners_.clear();
  signals_.reset();
  drain_signal_.reset();
  drain_deadline_.reset();
  loops_.reset();
}

std::vector<std::pair<ListenerKind, tcp::endpoint>> Server::local_endpoints() const {
  std::vector<std::pair<ListenerKind, tcp::endpoint>> endpoints;
  for (const Listener& listener : listeners_) {
    endpoints.emplace_back(listener.kind, listener.acceptor.local_endpoint());
  }
  return endpoints;
}

void Server::run() {
  signals_->async_wait([this](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
  drain_signal_->async_wait([this](const boost::system::error_code& error, int) {
    if (!error) drain();
  });
  for (Listener& listener : listeners_) accept(listener);
  loops_->run();
}

// Each connection is accepted onto the next loop and opened there (open), then handed to its
// way in on that loop; it never leaves it.
void Server::accept(Listener& listener) {
  asio::io_context& loop = loops_->at(loops_->next());
  listener.acceptor.async_accept(loop, [this, &listener](boost::system::error_code error,
                                                         tcp::socket socket) {
    if (!listener.acceptor.is_open()) return;
    if (!error) {
      open(listener.kind, std::move(socket));
      accept(listener);
      return;
    }
    // Out of descriptors: the waiting connection is closed with the spare's, not left queued.
    if ((error.value() == EMFILE || error.value() == ENFILE) &&
        descriptor_reserve_.drop_one(listener.acceptor.native_handle())) {
      std::string text = "refused ";
      text += traits_of(listener.kind).connection_words;
      text += ": no descriptor left";
      reception_->refused(Refusal::no_descriptors, text);
      accept(listener);
      return;
    }
    // Something else, or nothing to drop: try again in a moment rather than at once.
    listener.paused = true;
    listener.accept_pause.expires_after(ACCEPT_PAUSE);
    listener.accept_pause.async_wait([this, &listener](const boost::system::error_code& cancelled) {
      listener.paused = false;
      if (!cancelled) accept(listener);
    });
  });
}

// A connection's opening, on its own loop, before its way in has it: from a trusted balancer
// on a listener that takes the PROXY protocol, its header, and then its admission by the
// caller the header names; any other, admitted by its peer at once, then its first bytes
// looked at for a header it should not send. Either way a connection that closes before
// its first byte is a probe, counted and not logged.
void Server::open(ListenerKind kind, tcp::socket socket) {
  const bool takes_header =
      reception_->setup().options.proxy_protocol[static_cast<std::size_t>(kind)];
  boost::system::error_code error;
  const asio::ip::address peer = socket.remote_endpoint(error).address();
  if (error) return;
  const asio::any_io_executor on = socket.get_executor();
  if (takes_header && reception_->trusted(peer)) {
    asio::post(on, [this, kind, accepted = std::move(socket)]() mutable {
      read_proxy_header(std::move(accepted), PROXY_HEADER_TIME,
                        [this, kind](tcp::socket opened, const OpeningOutcome& outcome) {
                          if (outcome.kind == OpeningOutcome::Kind::hand_over) {
                            std::optional<AdmissionTicket> connection =
                                reception_->admit(kind, opened, outcome.proxied);
                            if (connection) {
                              hand_over(kind, std::move(opened), std::move(*connection));
                            }
                            return;
                          }
                          conclude(kind, opened, outcome);
                        });
    });
    return;
  }
  std::optional<AdmissionTicket> admitted = reception_->admit(kind, socket);
  if (!admitted) return;
  auto connection = std::make_shared<AdmissionTicket>(std::move(*admitted));
  const Refusal if_header =
      takes_header ? Refusal::proxy_header_untrusted : Refusal::proxy_header_unexpected;
  asio::post(on, [this, kind, if_header, connection, accepted = std::move(socket)]() mutable {
    look_at_first_bytes(
        std::move(accepted), FIRST_BYTES_GRACE, if_header,
        [this, kind, connection](tcp::socket opened, const OpeningOutcome& outcome) {
          if (outcome.kind == OpeningOutcome::Kind::hand_over) {
            hand_over(kind, std::move(opened), std::move(*connection));
            return;
          }
          conclude(kind, opened, outcome);
        });
  });
}

// A probe counted, or a refusal logged (once of each kind in a while) and counted; the
// connection closes with the socket.
void Server::conclude(ListenerKind kind, tcp::socket& socket, const OpeningOutcome& outcome) {
  if (outcome.kind == OpeningOutcome::Kind::probe) {
    reception_->setup().metrics->probe(kind);
    return;
  }
  boost::system::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  std::string text = error ? std::string("unknown") : plain_address(peer.address()).to_string();
  text += " refused ";
  text += traits_of(kind).connection_words;
  text += ": ";
  text += refusal_reason(outcome.refusal, reception_->limits());
  reception_->refused(outcome.refusal, text);
}

// On the connection's loop: to its way in, which it never leaves.
void Server::hand_over(ListenerKind kind, tcp::socket socket, AdmissionTicket connection) {
  // A terminal's output goes a few bytes at a time, as it comes: unset, a small write would
  // wait for the acknowledgement of the one before it, which a caller that delays its
  // acknowledgements makes tens of milliseconds.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  ways_in_[static_cast<std::size_t>(kind)]->take(std::move(socket), std::move(connection));
}

// The drain (SIGUSR1, as HAProxy's own soft stop): no new caller, /healthz 503 "draining" so
// that the balancer sends the next ones elsewhere, and every open session runs to its end
// (at most --max-session-length); once the last connection has gone the server stops as
// on SIGTERM, with nothing left to end. SIGTERM meanwhile stops it at once.
void Server::drain() {
  if (draining_ || stopping_) return;
  draining_ = true;
  log_line("draining: " + std::to_string(reception_->sessions()) +
           " sessions open; no new callers; the server stops once the last has ended");
  boost::system::error_code ignored;
  for (Listener& listener : listeners_) {
    listener.acceptor.close(ignored);
    listener.accept_pause.cancel();
  }
  drain_deadline_.emplace(loops_->main(),
                          reception_->setup().options.max_session_length + STOP_GRACE);
  drain_deadline_->async_wait([this](const boost::system::error_code& cancelled) {
    if (!cancelled) stop();
  });
  reception_->when_idle([this] {
    asio::post(loops_->main(), [this] {
      if (stopping_) return;
      log_line("drained: every session has ended");
      stop();
    });
  });
}

std::string Server::health() const {
  if (stopping_) return "stopping";
  if (draining_) return "draining";
  for (const Listener& listener : listeners_) {
    if (listener.paused || !listener.acceptor.is_open()) return "listener";
  }
  if (reception_->at_capacity()) return "full";
  const ServerSetup& setup = reception_->setup();
  if (::access(setup.options.inbox.c_str(), W_OK | X_OK) != 0) return "inbox";
  if (::access(setup.program.c_str(), X_OK) != 0) return "program";
  return "";
}

// Every session ends as if its caller had left, and its caller is told; the loops stop once
// the last session's connection has gone (its place with it), so that no end message and
// no close is cut off, or after STOP_GRACE at the latest.
void Server::stop() {
  if (stopping_) return;
  stopping_ = true;
  if (drain_deadline_) drain_deadline_->cancel();
  log_line("stopping: ending " + std::to_string(reception_->sessions()) + " sessions");
  boost::system::error_code ignored;
  for (Listener& listener : listeners_) {
    listener.acceptor.close(ignored);
    listener.accept_pause.cancel();
  }
  for (const std::string& line : reception_->refusal_summary()) log_line(line);
  auto deadline = std::make_shared<asio::steady_timer>(loops_->main(), STOP_GRACE);
  deadline->async_wait([this, deadline](const boost::system::error_code&) { loops_->stop(); });
  // Each loop ends its own sessions.
  reception_->end_every_session([this] { loops_->stop(); });
}

}  // namespace vornapp_server
