#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/core/application_delivery.h"

namespace vornapp_server {

// The kept applications' retries on the server's event loop: a timer set for the
// delivery's next try while anything is kept, idle otherwise, woken when something is.
class DeliveryRetry {
 public:
  // Before the sessions run; `delivery` may keep nothing more once this has gone.
  DeliveryRetry(boost::asio::io_context& io, ApplicationDelivery& delivery);
  ~DeliveryRetry();
  DeliveryRetry(const DeliveryRetry&) = delete;
  DeliveryRetry& operator=(const DeliveryRetry&) = delete;

 private:
  void arm();

  boost::asio::io_context& io_;
  ApplicationDelivery& delivery_;
  boost::asio::steady_timer timer_;
};

}  // namespace vornapp_server
