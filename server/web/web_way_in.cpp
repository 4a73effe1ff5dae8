/*
 * Turns each socket taken into a started HttpConnection.
 */
#include "server/web/web_way_in.h"

#include "server/web/http_connection.h"

namespace vornapp_server {

void WebWayIn::take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection) {
  // No pointer is kept here, so the started connection must hold itself alive.
  std::make_shared<HttpConnection>(reception_, assets_, std::move(socket), std::move(connection))
      ->start();
}

}  // namespace vornapp_server
