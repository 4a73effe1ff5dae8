#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <mutex>

#include "server/admission.h"
#include "server/ssh_host_key.h"

struct ssh_bind_struct;

namespace vornapp_web {

class Server;

// The SSH listener's side that lasts: the host key (made at the first start in the state
// folder, its fingerprint in the log) and libssh's server settings, from which each
// accepted connection gets an SshConnection of its own. The system's libssh configuration
// files are not read: the server's settings are its own.
class SshListener {
 public:
  // Throws std::runtime_error when the host key cannot be had.
  SshListener(Server& server, const std::filesystem::path& state);
  ~SshListener();
  SshListener(const SshListener&) = delete;
  SshListener& operator=(const SshListener&) = delete;

  void take(boost::asio::ip::tcp::socket socket, AdmissionTicket connection);

 private:
  Server& server_;
  SshHostKey key_;
  ssh_bind_struct* bind_;
  // Every loop's connections are made from the one bind, which libssh reads, and fills in
  // with the host key at its first connection: one connection is made from it at a time.
  std::mutex taking_;
};

}  // namespace vornapp_web
