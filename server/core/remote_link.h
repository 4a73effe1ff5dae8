#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace vornapp_server {

// A caller's connection as sshd puts it in SSH_CONNECTION: "CLIENT PORT SERVER PORT".
std::string remote_link_of(const boost::asio::ip::tcp::socket& socket);

}  // namespace vornapp_server
