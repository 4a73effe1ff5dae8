#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "server/core/metrics.h"

namespace vornapp_server {

class MetricsCrowd;

// The operator's own listener (--metrics), apart from the visitors': GET or HEAD /metrics
// and /healthz (answer_metrics_request), one request a connection. It holds under a crowd of
// connections that send nothing, so that a probe is still answered: a connection's header
// must come within HEADER_TIME, each address (an IPv6 one by its /64) may hold
// MOST_PER_ADDRESS at once, and the listener MOST_CONNECTIONS of its own, apart from the
// callers' places; when its address's or all the places are taken, a new connection takes
// the place of the oldest one (of its address, or of all) still waiting for its header.
class MetricsListener {
 public:
  // Answers on `acceptor`, bound already (bind_listeners).
  MetricsListener(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor,
                  const Metrics& metrics);
  MetricsListener(const MetricsListener&) = delete;
  MetricsListener& operator=(const MetricsListener&) = delete;

  boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

 private:
  void accept();

  const Metrics& metrics_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer accept_pause_;
  // The connections open; shared with them, so that each gives its place back even after
  // the listener has gone.
  std::shared_ptr<MetricsCrowd> crowd_;
};

}  // namespace vornapp_server
