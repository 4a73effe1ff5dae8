/*
 * Opens a listening socket for every address the options give, the callers' listeners first and
 * the optional metrics one last, and hands them back together. The first failure throws, and the
 * acceptors already opened close as the stack unwinds.
 */
#include "server/bound_listeners.h"

#include <string>
#include <string_view>
#include <system_error>

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

tcp::acceptor bound(asio::io_context& io, const ListenAddress& address, std::string_view what) {
  try {
    // This constructor opens, binds and listens in one step; reuse_addr lets a restarted server
    // bind while old connections linger in TIME_WAIT.
    return {io, {asio::ip::make_address(address.host), address.port}, /*reuse_addr=*/true};
  } catch (const boost::system::system_error& failure) {
    std::string text(what);
    text += " listener at " + address.host + ":" + std::to_string(address.port);
    throw std::system_error(failure.code(), text);
  }
}

}  // namespace

BoundListeners bind_listeners(asio::io_context& io, const ServerOptions& options) {
  BoundListeners listeners;
  for (const ListenerTraits& listener : LISTENERS) {
    for (const ListenAddress& address : options.addresses(listener.kind)) {
      listeners.callers.push_back({listener.kind, address, bound(io, address, listener.name)});
    }
  }
  if (options.metrics) listeners.metrics.emplace(bound(io, *options.metrics, "metrics"));
  return listeners;
}

}  // namespace vornapp_server
