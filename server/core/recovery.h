#pragma once

#include <filesystem>

#include "server/core/application_delivery.h"
#include "server/core/server_owner.h"

namespace vornapp_server {

// What the start found that earlier runs of this server left.
struct Recovered {
  int runs = 0;              // run directories of servers that are gone, reclaimed
  int delivered = 0;         // applications delivered to the inbox
  int kept = 0;              // applications kept until the inbox can take them
  int sessions_removed = 0;  // session directories removed
  int left_alone = 0;        // run directories of other instance tags
  int unowned = 0;           // session directories that name no owner (an earlier version's)
};

// At start: every run directory under `sessions` (run_directory_name) that is this user's
// and belongs to a run of this instance that is gone (killed, or from before the machine
// restarted) is reclaimed. Its kept applications and the finished applications in its
// session directories are handed to `delivery` (delivered, or kept by this run); the session
// directories are removed, and then the run directory if nothing is left in it. Every
// reclaimed directory gets a log line. Directories of servers still running, of other
// instance tags, of other users, and anything else are left alone; session directories
// straight under `sessions` (which name no owner: an earlier version made them) are left
// too, with a log line for the operator.
Recovered recover_gone_servers(const std::filesystem::path& sessions, const ServerOwner& self,
                               ApplicationDelivery& delivery);

// At start: the hidden copies (incoming_copy_prefix) that runs of this instance that are gone
// left in `inbox` when they were killed in the middle of one are removed, with one log line;
// the application each was a copy of is still where it came from, and is delivered from
// there. Copies of running servers, of other instance tags, and every other file are left
// alone. Returns how many were removed.
int remove_unfinished_copies(const std::filesystem::path& inbox, const ServerOwner& self);

}  // namespace vornapp_server
