#include "server/server.h"

#include <boost/asio/post.hpp>
#include <csignal>
#include <thread>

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

// The loops --threads asks for; 0: one per core.
std::size_t loop_count(unsigned threads) {
  if (threads > 0) return threads;
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

SessionSlot::~SessionSlot() {
  if (server_) server_->release_session();
}

Server::Server(ServerSetup setup)
    : loops_(std::make_unique<EventLoops>(loop_count(setup.options.threads))),
      setup_(std::move(setup)),
      signals_(std::in_place, loops_->main(), SIGINT, SIGTERM),
      sessions_(loops_->size()) {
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

Server::~Server() {
  // What is still on the loops (a session whose program outlasted the stop's grace) goes
  // now, while everything it points at is still here; the listeners and the signals first,
  // since they belong to the main loop.
  listeners_.clear();
  signals_.reset();
  loops_ended_ = true;
  loops_.reset();
}

void Server::open_listener(ListenerKind kind, const ListenAddress& address) {
  try {
    listeners_.push_back({kind,
                          tcp::acceptor(loops_->main(), endpoint_of(address), /*reuse_addr=*/true),
                          asio::steady_timer(loops_->main())});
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
  signals_->async_wait([this](const boost::system::error_code& error, int) {
    if (!error) stop();
  });
  for (Listener& listener : listeners_) accept(listener);
  loops_->run();
}

// Each connection is accepted onto the next loop and handed to its class there; it never
// leaves that loop.
void Server::accept(Listener& listener) {
  asio::io_context& loop = loops_->at(loops_->next());
  listener.acceptor.async_accept(loop, [this, &listener](boost::system::error_code error,
                                                         tcp::socket socket) {
    if (!listener.acceptor.is_open()) return;
    if (!error) {
      const asio::any_io_executor on = socket.get_executor();
      asio::post(on, [this, kind = listener.kind, connection = std::move(socket)]() mutable {
        hand_over(kind, std::move(connection));
      });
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
  // A terminal's output goes a few bytes at a time, as it comes: unset, a small write would
  // wait for the acknowledgement of the one before it, which a caller that delays its
  // acknowledgements makes tens of milliseconds.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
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
  int active = active_.load();
  do {
    if (stopping_ || active >= setup_.options.max_sessions) return std::nullopt;
  } while (!active_.compare_exchange_weak(active, active + 1));
  return SessionSlot(*this);
}

void Server::release_session() {
  if (active_.fetch_sub(1) == 1 && stopping_ && !loops_ended_) loops_->stop();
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

void Server::stop() {
  stopping_ = true;
  log_line("stopping: ending " + std::to_string(active_.load()) + " sessions");
  boost::system::error_code ignored;
  for (Listener& listener : listeners_) {
    listener.acceptor.close(ignored);
    listener.accept_pause.cancel();
  }
  // Each loop ends its own sessions.
  for (std::size_t at = 0; at < loops_->size(); ++at) {
    asio::post(loops_->at(at), [this, at] {
      for (const std::weak_ptr<ProgramSession>& held : sessions_[at]) {
        if (const std::shared_ptr<ProgramSession> session = held.lock()) session->end_now();
      }
    });
  }
  if (active_.load() == 0) {
    loops_->stop();
    return;
  }
  auto deadline = std::make_shared<asio::steady_timer>(loops_->main(), STOP_GRACE);
  deadline->async_wait([this, deadline](const boost::system::error_code&) { loops_->stop(); });
}

}  // namespace vornapp_web
