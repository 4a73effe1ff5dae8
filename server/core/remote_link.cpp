#include "server/core/remote_link.h"

namespace vornapp_server {

std::string remote_link_of(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code caller_error;
  boost::system::error_code here_error;
  const boost::asio::ip::tcp::endpoint caller = socket.remote_endpoint(caller_error);
  const boost::asio::ip::tcp::endpoint here = socket.local_endpoint(here_error);
  if (caller_error || here_error) return "unknown 0 unknown 0";
  return caller.address().to_string() + " " + std::to_string(caller.port()) + " " +
         here.address().to_string() + " " + std::to_string(here.port());
}

}  // namespace vornapp_server
