#include "server/core/delivery_retry.h"

#include <boost/asio/post.hpp>

namespace vornapp_server {

DeliveryRetry::DeliveryRetry(boost::asio::io_context& io, ApplicationDelivery& delivery)
    : io_(io), delivery_(delivery), timer_(io) {
  // A session on any thread may keep the first application: the timer is set on this loop.
  delivery_.on_first_kept([this] { boost::asio::post(io_, [this] { arm(); }); });
  arm();  // what the recovery kept before the loop ran
}

DeliveryRetry::~DeliveryRetry() {
  delivery_.on_first_kept({});
}

void DeliveryRetry::arm() {
  const std::optional<ApplicationDelivery::Clock::time_point> next = delivery_.next_try();
  if (!next) return;
  timer_.expires_at(*next);
  timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    delivery_.retry(ApplicationDelivery::Clock::now());
    arm();
  });
}

}  // namespace vornapp_server
