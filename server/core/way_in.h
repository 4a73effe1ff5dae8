#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "server/core/admission.h"

namespace vornapp_server {

// One way a caller comes in (the web page, telnet, SSH): the server accepts a connection on
// its listener, admits it by its address (its AdmissionTicket), and hands it over here, on
// the event loop the connection stays on. Everything else the way in needs comes from the
// Reception it was made with.
class WayIn {
 public:
  virtual ~WayIn() = default;
  virtual void take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection) = 0;
};

}  // namespace vornapp_server
