/*
 * Routes the operator's request by exact path to the metrics, the health check or a 404, so
 * "/metrics/" with a trailing slash is not found.
 */
#include "server/core/metrics_answer.h"

#include "server/core/exposition_format.h"

namespace vornapp_server {

namespace {

constexpr std::string_view PLAIN_TEXT = "text/plain; charset=utf-8";

}  // namespace

MetricsAnswer answer_metrics_request(std::string_view target, const Metrics& metrics) {
  // Without a '?' find() gives npos, and substr() then keeps the whole target; "/healthz?full=1"
  // is cut to "/healthz".
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/metrics") return {200, EXPOSITION_CONTENT_TYPE, metrics.exposition()};
  if (path == "/healthz") {
    const std::string unwell = metrics.health();
    if (unwell.empty()) return {200, PLAIN_TEXT, "ok\n"};
    return {503, PLAIN_TEXT, unwell + "\n"};
  }
  return {404, PLAIN_TEXT, "Not found\n"};
}

}  // namespace vornapp_server
