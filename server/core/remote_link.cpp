/*
 * Writes both ends of a caller's connection as one line of text, the source first, each address
 * followed by its port.
 */
#include "server/core/remote_link.h"

#include "server/core/admission.h"

namespace vornapp_server {

std::string remote_link_of(const CallerAddress& caller) {
  return plain_address(caller.source.address()).to_string() + " " +
         std::to_string(caller.source.port()) + " " +
         plain_address(caller.destination.address()).to_string() + " " +
         std::to_string(caller.destination.port());
}

}  // namespace vornapp_server
