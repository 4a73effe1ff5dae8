#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "server/core/metrics.h"

namespace vornapp_server {

// The operator's own listener (--metrics), apart from the visitors': GET or HEAD /metrics
// and /healthz (answer_metrics_request), one request a connection, each within a short
// deadline, and only a few connections at once, so that a stuck scraper costs next to
// nothing.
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
  // Connections being answered; shared with them, so that each gives its place back even
  // after the listener has gone.
  std::shared_ptr<int> open_ = std::make_shared<int>(0);
};

}  // namespace vornapp_server
