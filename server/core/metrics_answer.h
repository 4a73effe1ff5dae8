#pragma once

#include <string>
#include <string_view>

#include "server/core/metrics.h"

namespace vornapp_server {

// What the operator's listener answers to a request.
struct MetricsAnswer {
  unsigned status;
  std::string_view content_type;
  std::string body;
};

// For a request's target: "/metrics" is every metric in the Prometheus text format,
// "/healthz" a plain "ok" while callers can be served (Metrics::health), else 503 with the
// reason in one word ("draining"), anything else 404. A query after the path is ignored.
MetricsAnswer answer_metrics_request(std::string_view target, const Metrics& metrics);

}  // namespace vornapp_server
