#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>

#include "server/core/options.h"

namespace vornapp_server {

// Every address the options name, bound and listening before anything else happens, so
// that a server started as root can take ports below 1024 and then drop to --user before
// it touches a file or serves a caller.
struct BoundListeners {
  std::optional<boost::asio::ip::tcp::acceptor> web;
  std::optional<boost::asio::ip::tcp::acceptor> telnet;
  std::optional<boost::asio::ip::tcp::acceptor> ssh;
  std::optional<boost::asio::ip::tcp::acceptor> metrics;
};

// Throws std::system_error naming the listener and its address when one cannot be bound.
BoundListeners bind_listeners(boost::asio::io_context& io, const ServerOptions& options);

}  // namespace vornapp_server
