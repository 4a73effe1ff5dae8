#include "server/server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <thread>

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
    : loops_(std::move(loops)), signals_(std::in_place, loops_->main(), SIGINT, SIGTERM) {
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
  for (Listener& listener : listeners_) accept(listener);
  loops_->run();
}

// Each connection is admitted on the main loop, accepted onto the next loop and handed to
// its way in there; it never leaves that loop.
void Server::accept(Listener& listener) {
  asio::io_context& loop = loops_->at(loops_->next());
  listener.acceptor.async_accept(loop, [this, &listener](boost::system::error_code error,
                                                         tcp::socket socket) {
    if (!listener.acceptor.is_open()) return;
    if (!error) {
      if (std::optional<AdmissionTicket> connection = reception_->admit(listener.kind, socket)) {
        // A terminal's output goes a few bytes at a time, as it comes: unset, a small write
        // would wait for the acknowledgement of the one before it, which a caller that
        // delays its acknowledgements makes tens of milliseconds.
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        const asio::any_io_executor on = socket.get_executor();
        WayIn& way_in = *ways_in_[static_cast<std::size_t>(listener.kind)];
        asio::post(
            on, [&way_in, accepted = std::move(socket), ticket = std::move(*connection)]() mutable {
              way_in.take(std::move(accepted), std::move(ticket));
            });
      }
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
    listener.accept_pause.expires_after(ACCEPT_PAUSE);
    listener.accept_pause.async_wait([this, &listener](const boost::system::error_code& cancelled) {
      if (!cancelled) accept(listener);
    });
  });
}

// Every session ends as if its caller had left, and its caller is told; the loops stop once
// the last session's connection has gone (its place with it), so that no end message and
// no close is cut off, or after STOP_GRACE at the latest.
void Server::stop() {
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
