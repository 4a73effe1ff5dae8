#pragma once

#include <string>

#include "server/core/caller_address.h"

namespace vornapp_server {

// A caller's connection as sshd puts it in SSH_CONNECTION: "CLIENT PORT SERVER PORT".
std::string remote_link_of(const CallerAddress& caller);

}  // namespace vornapp_server
