/*
 * Starts a TelnetSession for each connection taken, keeping no pointer, as the session's own
 * handlers hold it.
 */
#include "server/telnet/telnet_way_in.h"

#include "server/telnet/telnet_session.h"

namespace vornapp_server {

void TelnetWayIn::take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection) {
  std::make_shared<TelnetSession>(reception_, std::move(socket), std::move(connection))->start();
}

}  // namespace vornapp_server
