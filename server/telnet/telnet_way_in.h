#pragma once

#include "server/core/reception.h"
#include "server/core/way_in.h"

namespace vornapp_server {

// The telnet way in: a TelnetSession for each connection.
class TelnetWayIn : public WayIn {
 public:
  explicit TelnetWayIn(Reception& reception) : reception_(reception) {}
  void take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection) override;

 private:
  Reception& reception_;
};

}  // namespace vornapp_server
