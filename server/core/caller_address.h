#pragma once

#include <boost/asio/ip/tcp.hpp>

namespace vornapp_server {

// Where a caller's connection comes from and where it arrived: the socket's own two ends, or,
// behind a balancer that sends the PROXY protocol, the two its header names. What every way
// in tells of its caller (the caps, the log, SSH_CONNECTION) comes from here, never from the
// socket's peer.
struct CallerAddress {
  boost::asio::ip::tcp::endpoint source;
  boost::asio::ip::tcp::endpoint destination;
};

}  // namespace vornapp_server
