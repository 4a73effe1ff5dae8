#include "server/server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <csignal>
#include <thread>

#include "server/client_address.h"
#include "server/http_connection.h"
#include "server/metrics.h"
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

// What a connection of each listener holds: an SSH connection's socket is libssh's, and the
// server waits on a duplicate of it.
std::size_t connection_descriptors(ListenerKind kind) {
  return kind == ListenerKind::ssh ? 2 : 1;
}

// "a web connection", "a telnet connection", "an ssh connection".
std::string connection_words(ListenerKind kind) {
  return (kind == ListenerKind::ssh ? "an " : "a ") + std::string(listener_name(kind)) +
         " connection";
}

}  // namespace

std::unique_ptr<EventLoops> make_event_loops(unsigned threads) {
  return std::make_unique<EventLoops>(
      threads > 0 ? threads : std::max(1U, std::thread::hardware_concurrency()));
}

Server::Server(std::unique_ptr<EventLoops> loops, ServerSetup setup, BoundListeners& bound)
    : loops_(std::move(loops)),
      setup_(std::move(setup)),
      signals_(std::in_place, loops_->main(), SIGINT, SIGTERM),
      admission_(std::make_shared<Admission>(AdmissionLimits{
          setup_.options.max_sessions, setup_.options.max_connections_per_address,
          setup_.options.max_sessions_per_address, setup_.options.max_applications_per_address_hour,
          descriptor_budget(setup_.descriptor_limit, setup_.options.max_sessions)})),
      sessions_(loops_->size()) {
  const ServerOptions& options = setup_.options;
  if (options.web) take_listener(ListenerKind::web, bound.web);
  if (options.telnet) take_listener(ListenerKind::telnet, bound.telnet);
  if (options.ssh) take_listener(ListenerKind::ssh, bound.ssh);
  try {
    if (options.web) {
      assets_.emplace(setup_.assets);
      if (setup_.options.origins.empty()) {
        setup_.options.origins =
            default_origins({options.listen.host, local_endpoint(ListenerKind::web)->port()});
      }
    }
    if (options.ssh) ssh_ = std::make_unique<SshListener>(*this, options.state);
  } catch (...) {
    // What is bound on the loops goes before them.
    listeners_.clear();
    bound = BoundListeners{};
    throw;
  }
  const std::size_t budget = admission_->limits().connection_descriptors;
  if (budget < static_cast<std::size_t>(2 * options.max_sessions)) {
    log_line("note: the limit of " + std::to_string(setup_.descriptor_limit) +
             " open files leaves descriptors for only " + std::to_string(budget) +
             " connections at once; raise it (ulimit -n, LimitNOFILE)");
  }
}

Server::~Server() {
  // A session that goes after the server has no one to tell.
  admission_->close({});
  // What is still on the loops (a session whose program outlasted the stop's grace) goes
  // now, while everything it points at is still here; the listeners and the signals first,
  // since they belong to the main loop.
  listeners_.clear();
  signals_.reset();
  loops_.reset();
}

void Server::take_listener(ListenerKind kind, std::optional<tcp::acceptor>& bound) {
  listeners_.push_back({kind, std::move(*bound), asio::steady_timer(loops_->main())});
  bound.reset();
}

std::optional<tcp::endpoint> Server::local_endpoint(ListenerKind kind) const {
  for (const Listener& listener : listeners_) {
    if (listener.kind == kind) return listener.acceptor.local_endpoint();
  }
  return std::nullopt;
}

void Server::run() {
  signals_->async_wait([this](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
  for (Listener& listener : listeners_) accept(listener);
  loops_->run();
}

// Each connection is admitted on the main loop, accepted onto the next loop and handed to
// its class there; it never leaves that loop.
void Server::accept(Listener& listener) {
  asio::io_context& loop = loops_->at(loops_->next());
  listener.acceptor.async_accept(loop, [this, &listener](boost::system::error_code error,
                                                         tcp::socket socket) {
    if (!listener.acceptor.is_open()) return;
    if (!error) {
      if (std::optional<AdmissionTicket> connection = admit(listener.kind, socket)) {
        const asio::any_io_executor on = socket.get_executor();
        asio::post(on, [this, kind = listener.kind, accepted = std::move(socket),
                        ticket = std::move(*connection)]() mutable {
          hand_over(kind, std::move(accepted), std::move(ticket));
        });
      }
      accept(listener);
      return;
    }
    // Out of descriptors: the waiting connection is closed with the spare's, not left queued.
    if ((error.value() == EMFILE || error.value() == ENFILE) &&
        descriptor_reserve_.drop_one(listener.acceptor.native_handle())) {
      refused(Refusal::no_descriptors,
              "refused " + connection_words(listener.kind) + ": no descriptor left");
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

// A refused connection costs next to nothing: closed at once, before anything is made for
// it, and its line in the log only now and then.
std::optional<AdmissionTicket> Server::admit(ListenerKind kind, tcp::socket& socket) {
  boost::system::error_code error;
  const asio::ip::address peer = socket.remote_endpoint(error).address();
  if (error) return std::nullopt;  // gone already
  // A trusted proxy carries many visitors; its own header names each (web_client).
  const bool per_address =
      kind != ListenerKind::web ||
      !std::ranges::any_of(setup_.options.trusted_proxies,
                           [&](const AddressRange& range) { return range.contains(peer); });
  Admission::Admitted admitted =
      admission_->admit_connection(peer, connection_descriptors(kind), per_address);
  if (auto* ticket = std::get_if<AdmissionTicket>(&admitted)) return std::move(*ticket);
  const Refusal why = std::get<Refusal>(admitted);
  socket.close(error);
  refused(why, plain_address(peer).to_string() + " refused " + connection_words(kind) + ": " +
                   refusal_reason(why, admission_->limits()));
  return std::nullopt;
}

void Server::hand_over(ListenerKind kind, tcp::socket socket, AdmissionTicket connection) {
  // A terminal's output goes a few bytes at a time, as it comes: unset, a small write would
  // wait for the acknowledgement of the one before it, which a caller that delays its
  // acknowledgements makes tens of milliseconds.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  switch (kind) {
    case ListenerKind::web:
      std::make_shared<HttpConnection>(*this, std::move(socket), std::move(connection))->start();
      return;
    case ListenerKind::telnet:
      std::make_shared<TelnetSession>(*this, std::move(socket), std::move(connection))->start();
      return;
    case ListenerKind::ssh:
      ssh_->take(std::move(socket), std::move(connection));
      return;
  }
}

std::variant<SessionSlot, Refusal> Server::reserve_session(const asio::ip::address& client) {
  Admission::Admitted admitted = admission_->admit_session(client);
  if (auto* slot = std::get_if<AdmissionTicket>(&admitted)) return std::move(*slot);
  return std::get<Refusal>(admitted);
}

void Server::refused(Refusal why, std::string_view text) {
  setup_.metrics->session_refused(why);
  if (const std::optional<std::string> line = refusal_log_.line(why, text)) log_line(*line);
}

asio::ip::address Server::web_client(const asio::ip::address& peer,
                                     const std::vector<std::string_view>& header_lines) const {
  return client_address(peer, header_lines, setup_.options.proxy_header,
                        setup_.options.trusted_proxies);
}

std::weak_ptr<TerminalWatch> Server::terminal_watch(const asio::any_io_executor& executor) const {
  const std::optional<std::size_t> loop = loops_->loop_of(executor);
  return loop ? loops_->terminal_watch(*loop) : std::weak_ptr<TerminalWatch>();
}

void Server::add_session(const std::shared_ptr<ProgramSession>& session,
                         const asio::any_io_executor& executor) {
  const std::optional<std::size_t> loop = loops_->loop_of(executor);
  if (!loop) return;
  std::list<std::weak_ptr<ProgramSession>>& held = sessions_[*loop];
  std::erase_if(held, [](const std::weak_ptr<ProgramSession>& one) { return one.expired(); });
  held.push_back(session);
}

// Every session ends as if its caller had left, and its caller is told; the loops stop once
// the last session's connection has gone (its place with it), so that no end message and
// no close is cut off, or after STOP_GRACE at the latest.
void Server::stop() {
  log_line("stopping: ending " + std::to_string(admission_->sessions()) + " sessions");
  boost::system::error_code ignored;
  for (Listener& listener : listeners_) {
    listener.acceptor.close(ignored);
    listener.accept_pause.cancel();
  }
  for (const std::string& line : refusal_log_.summary()) log_line(line);
  // Each loop ends its own sessions.
  for (std::size_t at = 0; at < loops_->size(); ++at) {
    asio::post(loops_->at(at), [this, at] {
      for (const std::weak_ptr<ProgramSession>& held : sessions_[at]) {
        if (const std::shared_ptr<ProgramSession> session = held.lock()) session->end_now();
      }
    });
  }
  auto deadline = std::make_shared<asio::steady_timer>(loops_->main(), STOP_GRACE);
  deadline->async_wait([this, deadline](const boost::system::error_code&) { loops_->stop(); });
  admission_->close([this] { loops_->stop(); });
}

}  // namespace vornapp_web
