#include "server/bound_listeners.h"

#include <string>
#include <system_error>

namespace vornapp_server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

tcp::acceptor bound(asio::io_context& io, const ListenAddress& address, const char* what) {
  try {
    return {io, {asio::ip::make_address(address.host), address.port}, /*reuse_addr=*/true};
  } catch (const boost::system::system_error& failure) {
    throw std::system_error(failure.code(), std::string(what) + " listener at " + address.host +
                                                ":" + std::to_string(address.port));
  }
}

}  // namespace

BoundListeners bind_listeners(asio::io_context& io, const ServerOptions& options) {
  BoundListeners listeners;
  if (options.web) listeners.web.emplace(bound(io, options.listen, "web"));
  if (options.telnet) listeners.telnet.emplace(bound(io, *options.telnet, "telnet"));
  if (options.ssh) listeners.ssh.emplace(bound(io, *options.ssh, "ssh"));
  if (options.metrics) listeners.metrics.emplace(bound(io, *options.metrics, "metrics"));
  return listeners;
}

}  // namespace vornapp_server
