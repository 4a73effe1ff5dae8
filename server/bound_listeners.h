#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <vector>

#include "server/core/listener_kind.h"
#include "server/core/options.h"

namespace vornapp_server {

// One address of a way in, bound and listening.
struct BoundListener {
  ListenerKind kind;
  ListenAddress address;
  boost::asio::ip::tcp::acceptor acceptor;
};

// Every address the options name, bound and listening before anything else happens, so
// that a server started as root can take ports below 1024 and then drop to --user before
// it touches a file or serves a caller.
struct BoundListeners {
  // Each way in's addresses, in the order of LISTENERS and of the command line.
  std::vector<BoundListener> callers;
  std::optional<boost::asio::ip::tcp::acceptor> metrics;
};

// Throws std::system_error naming the listener and its address when one cannot be bound.
BoundListeners bind_listeners(boost::asio::io_context& io, const ServerOptions& options);

}  // namespace vornapp_server
